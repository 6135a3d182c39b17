// Schema queries: termination strings, literal prefixes and tails of patterns, root types, units, element
// iteration and the schema types of DOM nodes.
#include "instruments/Xlatrix/tests/xlatrix_test_support.h"

#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace {

using xltest::DataPath;
using xltest::Element;
using xltest::Key;
using xltest::LoadTypes;
using xltest::Probe;
using xltest::Sequence;

// Holds what the single-pattern GetTermString yields for one pattern: the literal tail as term and
// the literal prefix as prefix.
struct Literal {
    std::string term;
    std::string prefix;
};

// Wraps the pattern in a one-element list, the only list size for which GetTermString computes
// anything. The check is EXPECT, not ASSERT, so a false result still returns the cleared strings.
// The pattern is printed in UTF-8 to name the failing case.
Literal LiteralsOf(Probe& xlatrix, const std::u16string& pattern) {
    Literal literal;
    EXPECT_TRUE(xlatrix.GetTermString({pattern}, literal.term, literal.prefix)) << vr::ToUtf8(pattern);
    return literal;
}

// These C++ literals hold real CR and LF characters, not backslash escapes. In "[0-9]+\r\n", the
// '[' ends the prefix at once, so it stays empty. The tail is reset at ']' and '+' ('-' counts as
// plain), and then collects CR LF.
TEST(XlatrixQueries, PatternLiterals) {
    Probe xlatrix;
    Literal digits = LiteralsOf(xlatrix, u"[0-9]+\r\n");
    EXPECT_EQ(digits.term, "\r\n");
    EXPECT_EQ(digits.prefix, "");
    // A pattern without special characters is all prefix and all tail.
    Literal plain = LiteralsOf(xlatrix, u"abc");
    EXPECT_EQ(plain.term, "abc");
    EXPECT_EQ(plain.prefix, "abc");
    // The prefix stops at '[', which is no quantifier, so no character is dropped and it is "ID".
    // The tail is cleared at '+' and ends as ";".
    Literal framed = LiteralsOf(xlatrix, u"ID[0-9]+;");
    EXPECT_EQ(framed.prefix, "ID");
    EXPECT_EQ(framed.term, ";");
    std::string term;
    std::string prefix;
    // Two patterns, one empty pattern and no pattern at all are each refused with false.
    EXPECT_FALSE(xlatrix.GetTermString({u"a", u"b"}, term, prefix));
    EXPECT_FALSE(xlatrix.GetTermString({u""}, term, prefix));
    EXPECT_FALSE(xlatrix.GetTermString({}, term, prefix));
}

// Here the patterns hold real backslashes, so escapes are decoded by the code under test.
TEST(XlatrixQueries, PatternLiteralsNeverClaimTextAMatchMayLack) {
    struct Case {
        std::u16string pattern;
        std::string prefix;
        std::string term;
    };
    // Traces: "OK\\r\\n?" collects O, K, CR, LF, then the '?' pops the LF, and the tail is cleared
    // at '?'. "ab?c" pops 'b', giving prefix "a" and tail "c". In "K(a|b)E" the '|' sits at depth
    // 1, so only the parentheses cut the prefix and tail. The outermost '|' of "abc|xyz" returns
    // true with both empty.
    const Case cases[] = {
        // A class escape stands for other text; a single-character escape for its character.
        {u"\\d+V", "", "V"},
        {u"[^~]*\\r\\n", "", "\r\n"},
        {u"V\\.\\d", "V.", ""},
        {u"OK\\r\\n?", "OK\r", ""},
        {u"a\\\\b", "a\\b", "a\\b"},
        // A quantifier makes the character before it uncertain.
        {u"ab?c", "a", "c"},
        // Alternatives at the outermost level share nothing.
        {u"abc|xyz", "", ""},
        {u"K(a|b)E", "K", "E"},
    };
    Probe xlatrix;
    for (const Case& c : cases) {
        Literal literal = LiteralsOf(xlatrix, c.pattern);
        // Each message names the failing pattern.
        EXPECT_EQ(literal.prefix, c.prefix) << vr::ToUtf8(c.pattern);
        EXPECT_EQ(literal.term, c.term) << vr::ToUtf8(c.pattern);
    }
}

// This is the overload that takes a type name and reads the schema files. term starts as "stale",
// so each expectation also proves the output was written.
TEST(XlatrixQueries, TermStringsOfTheDeviceAdapters) {
    CXlatrix multimeter(false);
    ASSERT_TRUE(multimeter.SetSchemaXml(DataPath("xlatrix_multimeter.daf").c_str()))
        << multimeter.strErrorText;
    std::u16string term = u"stale";
    EXPECT_TRUE(multimeter.GetTermString("msg_ReadResponse", term));
    EXPECT_EQ(term, u"\n");
    // A count list without terminator: its last element is an int.
    EXPECT_TRUE(multimeter.GetTermString("msg_CountListResponse", term));
    EXPECT_EQ(term, u"");

    CXlatrix supply(false);
    ASSERT_TRUE(supply.SetSchemaXml(DataPath("xlatrix_powersupply.daf").c_str())) << supply.strErrorText;
    // The literal tail of a gap pattern.
    EXPECT_TRUE(supply.GetTermString("msg_IdnResponse", term));
    EXPECT_EQ(term, u"\r\n");
    // An unknown type gives false, names the type in strErrorText and still empties term.
    EXPECT_FALSE(supply.GetTermString("msg_Nothing", term));
    EXPECT_EQ(supply.strErrorText, "CXlatrix::GetTermString(): Couldn't find the 'msg_Nothing' type.\n");
    EXPECT_EQ(term, u"");
}

// Outcomes the test expects: a last element that may be absent gives an empty term, and so does a
// plain string element. A type with no elements fails, and so does an element whose type carries
// two patterns.
TEST(XlatrixQueries, TermStringRules) {
    CXlatrix xlatrix(false);
    ASSERT_TRUE(LoadTypes(
        xlatrix,
        Sequence("Optional", Element("v", "xsd:int") +
                                 "<xsd:element name='t' type='xsd:string' fixed=';' minOccurs='0'/>") +
            Sequence("Plain", Element("v", "xsd:string")) +
            "<xsd:complexType name='None' mixed='true'><xsd:sequence/></xsd:complexType>" +
            "<xsd:simpleType name='Two'><xsd:restriction base='xsd:string'><xsd:pattern value='a;'/>"
            "<xsd:pattern value='b;'/></xsd:restriction></xsd:simpleType>" +
            Sequence("Multi", Element("v", "Two"))))
        << xlatrix.strErrorText;
    std::u16string term = u"stale";
    EXPECT_TRUE(xlatrix.GetTermString("Optional", term));
    EXPECT_EQ(term, u"");
    EXPECT_TRUE(xlatrix.GetTermString("Plain", term));
    EXPECT_EQ(term, u"");
    EXPECT_FALSE(xlatrix.GetTermString("None", term));
    EXPECT_EQ(xlatrix.strErrorText,
              "CXlatrix::GetTermString(): Couldn't find elements in the 'None' type.\n");
    EXPECT_FALSE(xlatrix.GetTermString("Multi", term));
    EXPECT_EQ(xlatrix.strErrorText,
              "CXlatrix::GetTermString(): 'Multi::v' element's type has multiple 'patterns', "
              "which is not supported.\n");
}

// The name is both input and output. When empty on entry, it comes back as the first element not
// beginning with "_". isArray starts true, so the false at 481 shows it was written. A null
// isArray is accepted (483).
TEST(XlatrixQueries, RootTypesOfElements) {
    CXlatrix supply(false);
    ASSERT_TRUE(supply.SetSchemaXml(DataPath("xlatrix_powersupply.daf").c_str())) << supply.strErrorText;
    std::string name;
    SOMITEMTYPE type = SOMITEM_NULL;
    bool isArray = true;
    // The first element whose name does not begin with "_".
    ASSERT_TRUE(supply.GetRootTypeOfElementOfComplexType("msg_SetVolt", name, type, &isArray));
    EXPECT_EQ(name, "channel");
    EXPECT_EQ(type, SOMITEM_DATATYPE_INT); // through the restriction ChannelNumber
    EXPECT_FALSE(isArray);
    name = "voltage";
    ASSERT_TRUE(supply.GetRootTypeOfElementOfComplexType("msg_SetVolt", name, type, nullptr));
    EXPECT_EQ(type, SOMITEM_DATATYPE_DECIMAL);
    // Inside a repeated group.
    name = "state";
    ASSERT_TRUE(supply.GetRootTypeOfElementOfComplexType("msg_StatusResponse", name, type, &isArray));
    EXPECT_EQ(type, SOMITEM_DATATYPE_STRING);
    EXPECT_TRUE(isArray);
    // An unknown element name fails and resets type to SOMITEM_NULL.
    name = "nothing";
    EXPECT_FALSE(supply.GetRootTypeOfElementOfComplexType("msg_StatusResponse", name, type, &isArray));
    EXPECT_EQ(type, SOMITEM_NULL);
}

// With an empty name, the complex-typed "pair" is skipped and "count" is found. Naming "pair"
// directly fails.
TEST(XlatrixQueries, ElementsOfComplexTypesArePassedOver) {
    CXlatrix xlatrix(false);
    ASSERT_TRUE(
        LoadTypes(xlatrix, "<xsd:complexType name='Pair'><xsd:sequence>" + Element("a", "xsd:int") +
                               "</xsd:sequence></xsd:complexType>" +
                               Sequence("Outer", Element("pair", "Pair") + Element("count", "xsd:short"))))
        << xlatrix.strErrorText;
    std::string name;
    SOMITEMTYPE type = SOMITEM_NULL;
    ASSERT_TRUE(xlatrix.GetRootTypeOfElementOfComplexType("Outer", name, type, nullptr));
    EXPECT_EQ(name, "count");
    EXPECT_EQ(type, SOMITEM_DATATYPE_SHORT);
    name = "pair";
    EXPECT_FALSE(xlatrix.GetRootTypeOfElementOfComplexType("Outer", name, type, nullptr));
}

TEST(XlatrixQueries, UnitsOfElements) {
    CXlatrix multimeter(false);
    ASSERT_TRUE(multimeter.SetSchemaXml(DataPath("xlatrix_multimeter.daf").c_str()));
    std::string units;
    ASSERT_TRUE(
        multimeter.GetMeasurementUnitsOfElementOfComplexType("msg_MeasVoltResponse", "reading", units));
    EXPECT_EQ(units, "VDC");
    // units is cleared first, so the empty expectation proves an element without units yields ""
    // and true rather than a leftover value.
    units.clear();
    EXPECT_TRUE(multimeter.GetMeasurementUnitsOfElementOfComplexType("msg_IdnResponse", "firmware", units));
    EXPECT_EQ(units, "");
    // Only an unknown element gives false.
    EXPECT_FALSE(multimeter.GetMeasurementUnitsOfElementOfComplexType("msg_IdnResponse", "nothing", units));
    CXlatrix device(false);
    ASSERT_TRUE(device.SetSchemaXml(DataPath("xlatrix_blockdevice.daf").c_str()));
    ASSERT_TRUE(device.GetMeasurementUnitsOfElementOfComplexType("msg_TempResponse", "temperature", units));
    // The literal is split because "\xB0C" would read C as a further hex digit of the escape.
    EXPECT_EQ(units, "\xB0"
                     "C"); // Latin-1
}

// Each call with the same cursor moves to the next element, into nested groups and including "_"
// names, and gives false after the last one.
TEST(XlatrixQueries, TraversalWalksIntoNestedGroups) {
    CXlatrix multimeter(false);
    ASSERT_TRUE(multimeter.SetSchemaXml(DataPath("xlatrix_multimeter.daf").c_str()));
    std::vector<std::string> names;
    vr::xml::SchemaElement cursor;
    while (multimeter.TraverseElementsOfComplexType("msg_ConfVolt", cursor)) {
        names.push_back(vr::ToUtf8(cursor.name()));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"_strKey1", "range", "_strKey2", "resolution", "_strTermString"}));

    // In this overload the name says where to continue. When empty, it starts at the first
    // element. When set, it returns the element after the one named (for "range", "_strKey2").
    std::u16string name;
    SOMITEMTYPE type = SOMITEM_NULL;
    ASSERT_TRUE(multimeter.TraverseElementsOfComplexType("msg_ConfVolt", name, type));
    EXPECT_EQ(name, u"_strKey1");
    EXPECT_EQ(type, SOMITEM_DATATYPE_STRING);
    name = u"range";
    ASSERT_TRUE(multimeter.TraverseElementsOfComplexType("msg_ConfVolt", name, type));
    EXPECT_EQ(name, u"_strKey2");
    name = u"resolution";
    ASSERT_TRUE(multimeter.TraverseElementsOfComplexType("msg_ConfVolt", name, type));
    EXPECT_EQ(name, u"_strTermString");
    // After the last element, and for an unknown name, the result is false.
    EXPECT_FALSE(multimeter.TraverseElementsOfComplexType("msg_ConfVolt", name, type));
    name = u"nothing";
    EXPECT_FALSE(multimeter.TraverseElementsOfComplexType("msg_ConfVolt", name, type));
}

// xsd:any and simple content are refused. Each error text names the function that gave up.
TEST(XlatrixQueries, TraversalRefusesWhatItCannotWalk) {
    CXlatrix xlatrix(false);
    ASSERT_TRUE(
        LoadTypes(xlatrix, Sequence("Any", Key("_strKey1", "A") + "<xsd:any processContents='skip'/>") +
                               "<xsd:complexType name='Text'><xsd:simpleContent>"
                               "<xsd:extension base='xsd:string'/></xsd:simpleContent></xsd:complexType>"))
        << xlatrix.strErrorText;
    vr::xml::SchemaElement cursor;
    EXPECT_FALSE(xlatrix.TraverseElementsOfComplexType("Any", cursor));
    EXPECT_EQ(xlatrix.strErrorText,
              "CXlatrix::TraverseElementsOfSchemaModelGroup(): itemType == MSXML2::SOMITEM_ANY for 'Any'.\n");
    EXPECT_FALSE(xlatrix.TraverseElementsOfComplexType("Text", cursor));
    EXPECT_EQ(xlatrix.strErrorText, "CXlatrix::TraverseElementsOfComplexType(): Unexpected contentType = "
                                    "'SCHEMACONTENTTYPE_TEXTONLY'.\n");
}

TEST(XlatrixQueries, RootTypeRule) {
    Probe xlatrix;
    ASSERT_TRUE(xlatrix.SetSchemaXml(DataPath("xlatrix_powersupply.daf").c_str()));
    vr::xml::SchemaType root;
    // The chain of restrictions ends at the built-in datatype; a union at its first member.
    vr::xml::SchemaElement cursor;
    // Two steps: the first lands on "_strKey1", the second on "voltage".
    ASSERT_TRUE(xlatrix.TraverseElementsOfComplexType("msg_SetVoltText", cursor));
    ASSERT_TRUE(xlatrix.TraverseElementsOfComplexType("msg_SetVoltText", cursor));
    ASSERT_EQ(cursor.name(), u"voltage");
    ASSERT_TRUE(xlatrix.GetRootType(cursor.type(), root));
    EXPECT_EQ(root.itemType(), SOMITEM_DATATYPE_DECIMAL);
    // A built-in type is its own root.
    ASSERT_TRUE(xlatrix.GetRootType(vr::xml::BuiltInType(u"short"), root));
    EXPECT_EQ(root.itemType(), SOMITEM_DATATYPE_SHORT);
    // A complex type without a base is its own root: no datatype.
    ASSERT_TRUE(xlatrix.GetRootType(cursor.scope(), root));
    EXPECT_EQ(root.itemType(), SOMITEM_COMPLEXTYPE);
}

TEST(XlatrixQueries, TypesOfDomNodes) {
    vr::xml::Document schemaDocument;
    ASSERT_EQ(vr::xml::Document::Create(&schemaDocument), S_OK);
    ASSERT_EQ(schemaDocument.loadXML(u"<xsd:schema xmlns:xsd='http://www.w3.org/2001/XMLSchema'>"
                                     u"<xsd:element name='reading' type='xsd:double'/></xsd:schema>"),
              S_OK);
    vr::xml::SchemaCache cache;
    ASSERT_EQ(vr::xml::SchemaCache::Create(&cache), S_OK);
    // The schema is added under the empty namespace, so the unqualified <reading> element is
    // validated against it.
    ASSERT_EQ(cache.add(u"", schemaDocument), S_OK);
    vr::xml::Document document;
    ASSERT_EQ(vr::xml::Document::Create(&document), S_OK);
    document.setSchemas(cache);
    ASSERT_EQ(document.loadXML(u"<reading>1.5</reading>"), S_OK);

    Probe xlatrix;
    EXPECT_EQ(xlatrix.bstrTypeOfNode(document.documentElement(), false), u"double");
    EXPECT_EQ(xlatrix.somitemTypeOfNode(document.documentElement(), false), SOMITEM_DATATYPE_DOUBLE);

    vr::xml::Document other;
    ASSERT_EQ(vr::xml::Document::Create(&other), S_OK);
    other.setValidateOnParse(false);
    ASSERT_EQ(other.loadXML(u"<other/>"), S_OK);
    // A document without a schema cache yields SOMITEM_NULL and an explanatory error text.
    EXPECT_EQ(xlatrix.somitemTypeOfNode(other.documentElement(), false), SOMITEM_NULL);
    EXPECT_EQ(xlatrix.strErrorText,
              "CXlatrix::GetTypeOfNode(): Schema Declaration for 'other' isn't available in "
              "SchemaCache of the XML document.\n");
    // strErrorText is cleared so the next check proves that a call with true adds no text.
    xlatrix.strErrorText.clear();
    EXPECT_EQ(xlatrix.bstrTypeOfNode(other.documentElement(), true), u"");
    EXPECT_EQ(xlatrix.strErrorText, "");
}

} // namespace
