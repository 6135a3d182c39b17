// WriteAdapter: adapter files of the tests' own.
#include "inline_adapter.h"

#include "platform/base/text.h"
#include "tests/support/test_env.h"

#include <fstream>

namespace plugmartest {

namespace {

// These types are spliced into every adapter WriteAdapter writes. msg_Measure composes the fixed
// "MEAS " and ",", with a double after each: range 10 and resolution 0.5 give "MEAS 10,0.5".
// msg_Query is the fixed text "VAL?". msg_Value parses one double ended by a newline. msg_Values
// parses one double, then any number of comma and double pairs, then a newline. msg_State holds an
// int whose values 1 and 0 carry the substitutions ON and OFF.
constexpr const char* kTypes = R"(
  <types>
    <xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:vra="urn:vornic:adapter-annotations">
      <xsd:complexType name="msg_Measure">
        <xsd:sequence>
          <xsd:element name="_k1" type="xsd:string" fixed="MEAS "/>
          <xsd:element name="range" type="xsd:double"/>
          <xsd:element name="_k2" type="xsd:string" fixed=","/>
          <xsd:element name="resolution" type="xsd:double"/>
        </xsd:sequence>
      </xsd:complexType>
      <xsd:complexType name="msg_Query">
        <xsd:sequence>
          <xsd:element name="_k1" type="xsd:string" fixed="VAL?"/>
        </xsd:sequence>
      </xsd:complexType>
      <xsd:complexType name="msg_Value">
        <xsd:sequence>
          <xsd:element name="value" type="xsd:double"/>
          <xsd:element name="_t" type="xsd:string" fixed="&#10;"/>
        </xsd:sequence>
      </xsd:complexType>
      <xsd:complexType name="msg_Values">
        <xsd:sequence>
          <xsd:element name="value" type="xsd:double"/>
          <xsd:sequence minOccurs="0" maxOccurs="unbounded">
            <xsd:element name="_k1" type="xsd:string" fixed=","/>
            <xsd:element name="value" type="xsd:double"/>
          </xsd:sequence>
          <xsd:element name="_t" type="xsd:string" fixed="&#10;"/>
        </xsd:sequence>
      </xsd:complexType>
      <xsd:complexType name="msg_State">
        <xsd:sequence>
          <xsd:element name="state">
            <xsd:simpleType>
              <xsd:restriction base="xsd:int">
                <xsd:enumeration value="1" vra:substitution="ON"/>
                <xsd:enumeration value="0" vra:substitution="OFF"/>
              </xsd:restriction>
            </xsd:simpleType>
          </xsd:element>
          <xsd:element name="_t" type="xsd:string" fixed="&#10;"/>
        </xsd:sequence>
      </xsd:complexType>
    </xsd:schema>
  </types>
)";

} // namespace

// device, attributes and commands are written as given, with no escaping, so each must already be
// a well-formed XML fragment. attributes goes inside an xsd:schema element of the attributes
// section, and commands follows the shared types.
std::u16string WriteAdapter(const std::string& fileName, const std::string& device,
                            const std::string& attributes, const std::string& commands) {
    // fileName is joined to the folder with '/', so it should be a plain file name rather than a
    // path.
    const std::string path = vrtest::MakeFreshFolder("adapter") + "/" + fileName;
    // Binary mode writes the text without newline translation, and trunc replaces a file already
    // at that path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The parts are written in a fixed order inside one definitions element: the device element,
    // the attributes schema, the shared types, then the caller's commands.
    out << "<?xml version=\"1.0\"?>\n<definitions xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:vrt=\"urn:vornic:object-attributes\">\n"
        << device
        << "\n<attributes><xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:vrt=\"urn:vornic:object-attributes\">"
        << attributes << "</xsd:schema></attributes>" << kTypes << commands << "\n</definitions>\n";
    // The path comes back as UTF-16 so that callers can append it to an "AdapterFile=" init
    // string.
    return vr::FromUtf8(path);
}

} // namespace plugmartest
