// The XSD element editor without widgets: row selection, enumeration folding, checked changes.
#include "VrDev/Ostrel/editors/ElementEditorModel.h"

#include "VrDev/Ostrel/editors/OptionItems.h"
#include "VrDev/Ostrel/model/MsgTypeDefText.h"
#include "common/trace/Trace.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/xml/schema.h"

#include <algorithm>
#include <cstdint>

namespace ostrel {

namespace {

// Row definitions list these as their types, so a value row shows only for one of these words; the
// numeric list leaves out string, so the min/max bound rows never show for strings.
constexpr std::u16string_view kSimpleTypes = u"string double long int short byte";
constexpr std::u16string_view kNumericTypes = u"double long int short byte";

// The integer rows' numbers: lengths take any 32-bit number, occurrences none below 0.
const IntegerRange kAnyNumber{INT32_MIN, INT32_MAX, u""};
// RangeNumberVerdict accepts a range's defaultText before it parses, so maxOccurs takes
// "unbounded" while minOccurs takes only numbers from 0 up.
const IntegerRange kOccurs{0, INT32_MAX, u""};
const IntegerRange kMaxOccurs{0, INT32_MAX, u"unbounded"};

// A word of a blank-separated list; an empty list holds every word.
bool ListHolds(std::u16string_view list, std::u16string_view word) {
    if (list.empty()) {
        return true;
    }
    // Words are compared by the name ItemsOf gives them, exactly and with case, so "Value
    // Enumeration" holds "Enumeration" but not "enumeration".
    const std::vector<OptionItem> words = ItemsOf(list);
    return std::any_of(words.begin(), words.end(), [&](const OptionItem& item) { return item.name == word; });
}

// The rows as one option string: every defined row as name=value.
std::u16string AttributeString(const std::vector<ElementRow>& rows) {
    // A row whose value is nullopt is left out, so an undefined row and a missing row give the
    // same string; EditRow stores an emptied row as nullopt.
    std::vector<OptionItem> items;
    for (const ElementRow& row : rows) {
        if (row.value) {
            items.push_back({row.name, *row.value, true});
        }
    }
    return WriteItems(items);
}

// A name without its prefix.
std::u16string_view LocalPart(std::u16string_view name) {
    // The text after the last colon: "xsd:int" gives "int", "a:b:c" gives "c", and a name without
    // a colon comes back whole.
    const size_t colon = name.rfind(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// "Attribute:name" (any case, as the socket reads it): the device attribute's value when the socket runs.
bool NamesDeviceAttribute(std::u16string_view value) {
    // Compares only the first ten characters without case, so "attribute:Speed" counts; a value
    // shorter than the prefix is checked by length first and never reaches substr.
    constexpr std::u16string_view kPrefix = u"Attribute:";
    return value.size() >= kPrefix.size() && vr::EqualsNoCase(value.substr(0, kPrefix.size()), kPrefix);
}

// The base a named simple type restricts; empty for one that is no restriction (a list or a union).
std::u16string RestrictionBase(const vr::xml::Node& simpleType) {
    // Takes the base attribute of the first element child named restriction that carries one; a
    // child without a base attribute is passed over.
    for (const vr::xml::Node& child : simpleType.childNodes()) {
        std::u16string base;
        if (child.nodeType() == vr::xml::NODE_ELEMENT && child.baseName() == u"restriction" &&
            child.getAttribute(u"base", &base) == S_OK) {
            return base;
        }
    }
    return {};
}

// Moves an item to another name: the value of from, appended as to.
void RenameItem(std::u16string& description, std::u16string_view from, std::u16string_view to) {
    // An item is appended under the name to only when from yields a value; otherwise description
    // keeps no item for to.
    if (std::optional<std::u16string> value = TakeItem(description, from)) {
        (void)AppendPlainItem(description, to, *value); // a value read from an option string writes back
    }
}

} // namespace

// Fields run name, other name, types, def patterns, choices, editor options, integer range;
// FillRows shows a def only when its types list holds the row type and its defPatterns list holds
// the current DefPattern, an empty list holding any. Rows come out in this order. Each name among
// leaveOut's items removes its def, so "pattern length" drops those two rows.
std::vector<ElementRowDef> StandardElementRows(std::u16string_view leaveOut) {
    // A typed text is checked once typing has paused; numbers and names at once.
    const std::u16string kText = u"ShowUndefined DynamicallyStoreAttrValue MaxNumOfRecentValues=0";
    const std::u16string kChoice = u"ShowUndefined DynamicallyStoreAttrValue";
    const std::u16string kDelayed =
        u"ShowUndefined DynamicallyStoreAttrValue MaxNumOfRecentValues=0 EditChangeDelay=2000";
    const std::u16string kPattern = u"ShowUndefined DynamicallyStoreAttrValue MaxNumOfRecentValues=8 "
                                    u"RegistryVarNameForRecentValues='XmlSchemaElementEditor:pattern' "
                                    u"NotAutoSetRecentValue EditChangeDelay=2000";
    const std::u16string simple(kSimpleTypes);
    const std::u16string numeric(kNumericTypes);
    // With type "int" and pattern "Value", FillRows keeps name, type, DefPattern, default,
    // pattern, minInclusive, maxInclusive, minOccurs and maxOccurs; with type "sequence", which is
    // in no types list, only type, minOccurs and maxOccurs are kept.
    std::vector<ElementRowDef> defs = {
        {u"name", u"", simple, u"", {}, kText, {}},
        {u"type",
         u"",
         u"",
         u"",
         {u"sequence", u"string", u"double", u"long", u"int", u"short", u"byte"},
         kChoice,
         {}},
        {u"DefPattern", u"", simple, u"", {u"Value", u"Enumeration", u"Constant"}, kChoice, {}},
        {u"default", u"", simple, u"Value Enumeration", {}, kDelayed, {}},
        {u"fixed", u"", simple, u"Constant", {}, kDelayed, {}},
        {u"enumeration", u"", simple, u"Enumeration", {}, kDelayed, {}},
        {u"pattern", u"", simple, u"Value", {}, kPattern, {}},
        {u"length", u"", u"string", u"Value", {}, kText, kAnyNumber},
        {u"minLength", u"", u"string", u"Value", {}, kText, kAnyNumber},
        {u"maxLength", u"", u"string", u"Value", {}, kText, kAnyNumber},
        {u"minInclusive", u"minExclusive", numeric, u"Value", {}, kText, {}},
        {u"maxInclusive", u"maxExclusive", numeric, u"Value", {}, kText, {}},
        {u"minOccurs", u"", u"", u"", {}, u"DynamicallyStoreAttrValue MaxNumOfRecentValues=0", kOccurs},
        {u"maxOccurs", u"", u"", u"", {}, kText, kMaxOccurs},
    };
    // A name that matches no def removes nothing.
    const std::vector<OptionItem> left = ItemsOf(leaveOut);
    std::erase_if(defs, [&](const ElementRowDef& def) {
        return std::any_of(left.begin(), left.end(),
                           [&](const OptionItem& item) { return item.name == def.name; });
    });
    return defs;
}

// fixed is tested first, so a description with both fixed and enumeration gives "Constant"; one
// with neither gives "Value".
std::u16string DefPatternOf(std::u16string_view description) {
    if (ItemOf(description, u"fixed")) {
        return u"Constant";
    }
    return ItemOf(description, u"enumeration") ? u"Enumeration" : u"Value";
}

// Every enumeration item becomes one entry of a list, and the first substitution item after it
// with a non-empty value becomes that entry's value. "enumeration=A S=1 enumeration=B" with
// substitution S gives entries A=1 and B, written as one enumeration item at the end of the kept
// items. A substitution item before any enumeration, or a second one for an entry that already has
// a value, is dropped. Without enumerations the description comes back unchanged, substitution
// items included.
std::u16string FoldEnumerations(std::u16string_view description, std::u16string_view substitution) {
    std::vector<OptionItem> values;
    std::vector<OptionItem> kept;
    for (const OptionItem& item : ItemsOf(description)) {
        if (item.name == u"enumeration") {
            values.push_back({item.value, u"", false});
        } else if (!substitution.empty() && item.name == substitution) {
            if (!values.empty() && !values.back().hasValue) {
                values.back().value = item.value;
                values.back().hasValue = !item.value.empty();
            }
        } else {
            kept.push_back(item);
        }
    }
    if (values.empty()) {
        return std::u16string(description);
    }
    kept.push_back({u"enumeration", WriteItems(values), true});
    return WriteItems(kept);
}

// Undoes FoldEnumerations: each list entry becomes an enumeration item, followed by a substitution
// item when the entry has a value and a substitution is set. These items go after all other items,
// so enumerations move to the end.
std::u16string UnfoldEnumerations(std::u16string_view description, std::u16string_view substitution) {
    std::u16string unfolded(description);
    std::optional<std::u16string> folded = TakeItem(unfolded, u"enumeration");
    if (!folded) {
        return unfolded;
    }
    std::vector<OptionItem> items = ItemsOf(unfolded);
    for (const OptionItem& value : ItemsOf(*folded)) {
        items.push_back({u"enumeration", value.name, true});
        if (!value.value.empty() && !substitution.empty()) {
            items.push_back({std::u16string(substitution), value.value, true});
        }
    }
    return WriteItems(items);
}

// Clear comes first, so earlier rows and results are dropped. schemaTypes_ and factory_ are not
// touched here. A missing EnumSubstitution leaves substitution_ empty, which turns off folding by
// substitution.
void CElementEditorModel::Init(std::u16string_view options, std::u16string_view xsdQualifier,
                               std::u16string_view xmlAttrStructure, std::vector<ElementRowDef> sourceRows) {
    Clear();
    sourceRows_ = std::move(sourceRows);
    xmlAttrStructure_ = xmlAttrStructure;
    xsdQualifier_ = xsdQualifier.empty() ? u"xsd" : std::u16string(xsdQualifier);
    substitution_ = ItemOf(options, u"EnumSubstitution").value_or(u"");
    replacements_ = ItemOf(options, u"ReplaceElementSchemaAttributes").value_or(u"");
}

// An empty defPattern is derived from the description. Each replacement pair renames its value
// item to its name for display, and Completed renames it back on the way out.
HRESULT CElementEditorModel::SetElement(std::u16string_view type, std::u16string_view name,
                                        std::u16string_view description, std::u16string_view valueToCheck,
                                        std::u16string_view defPattern, bool foldEnumerations) {
    valueToCheck_ = valueToCheck;
    name_ = name;
    const std::u16string pattern =
        defPattern.empty() ? DefPatternOf(description) : std::u16string(defPattern);
    std::u16string shown =
        foldEnumerations ? FoldEnumerations(description, substitution_) : std::u16string(description);
    for (const OptionItem& pair : ItemsOf(replacements_)) {
        RenameItem(shown, pair.value, pair.name); // "vra:default" shows in the default row
    }
    return SetState(type, name, shown, pattern);
}

// A structure always replaces xmlAttrStructure_ on success, but the qualifier replaces
// xsdQualifier_ only when it is not empty. element_ is set after the string overload returns,
// whatever that overload returned. The five BSTRs are freed on every path, failed loads included,
// and SysFreeString does nothing for one still null.
HRESULT CElementEditorModel::SetElement(const vr::xml::Node& element, std::u16string_view valueToCheck) {
    BSTR type = nullptr;
    BSTR name = nullptr;
    BSTR attributes = nullptr;
    BSTR structure = nullptr;
    BSTR qualifier = nullptr;
    HRESULT hr = factory_.LoadElement(element, &type, &name, &attributes, &structure, &qualifier);
    if (SUCCEEDED(hr)) {
        xmlAttrStructure_ = vr::BstrView(structure);
        if (SysStringLen(qualifier) > 0) {
            xsdQualifier_ = vr::BstrView(qualifier);
        }
        // Folded, so that every enumeration of the element has its place in the one row and comes back.
        hr = SetElement(vr::BstrView(type), vr::BstrView(name), vr::BstrView(attributes), valueToCheck, u"",
                        true);
        element_ = element;
    }
    for (BSTR text : {type, name, attributes, structure, qualifier}) {
        SysFreeString(text);
    }
    return hr;
}

// Only the definitions change: the rows take the new choices when FillRows runs again, and
// SetState runs it only when the name=value signature differs or there are no rows yet.
void CElementEditorModel::SetRowChoices(std::u16string_view name,
                                        const std::vector<std::u16string>& choices) {
    for (ElementRowDef& def : sourceRows_) {
        if (def.name == name) {
            def.choices = choices;
        }
    }
}

// generation_ rises here and on each rebuild in SetState, so a changed generation marks the rows
// as replaced.
void CElementEditorModel::Clear() {
    element_ = {};
    rows_.clear();
    rowSignature_.clear();
    lastDescription_.clear();
    valueToCheck_.clear();
    status_.clear();
    ++generation_;
}

// Looks for the row under its current name first, then among the two names of a bound row; editing
// "minExclusive" on the row now named minInclusive renames that row. An empty value makes the row
// undefined. Returns nullopt when no row has the name, when an integer row refuses the number, or
// when TakeRows has nothing to report.
std::optional<std::u16string> CElementEditorModel::EditRow(std::u16string_view name,
                                                           std::optional<std::u16string> value) {
    auto row =
        std::find_if(rows_.begin(), rows_.end(), [&](const ElementRow& item) { return item.name == name; });
    if (row == rows_.end()) {
        // A range row edited under its other name takes that name.
        row = std::find_if(rows_.begin(), rows_.end(), [&](const ElementRow& item) {
            return std::find(item.nameChoices.begin(), item.nameChoices.end(), name) !=
                   item.nameChoices.end();
        });
        if (row == rows_.end()) {
            return std::nullopt;
        }
        row->name = name;
    }
    if (value && !value->empty() && row->integer &&
        RangeNumberVerdict(*value, *row->integer) != NumberVerdict::Accepted) {
        status_ = RangeRefusalText(*value, *row->integer); // the row keeps its former value
        return std::nullopt;
    }
    row->value = value && !value->empty() ? std::move(value) : std::nullopt;
    return TakeRows();
}

// A row's value comes from the description under its own name, or else under its other name, which
// then becomes the row's name. The type row always shows the given type when there is one, and the
// DefPattern row always shows defPattern, even when it is empty.
std::vector<ElementRow> CElementEditorModel::FillRows(std::u16string_view type,
                                                      std::u16string_view defPattern,
                                                      std::u16string_view description) const {
    std::vector<ElementRow> rows;
    const std::u16string rowType = RowType(type);
    for (const ElementRowDef& def : sourceRows_) {
        if (!ListHolds(def.types, rowType) || !ListHolds(def.defPatterns, defPattern)) {
            continue;
        }
        ElementRow row{def.name, ItemOf(description, def.name), def.choices, {}, def.options, def.integer};
        if (!row.value && !def.otherName.empty()) {
            if (std::optional<std::u16string> other = ItemOf(description, def.otherName)) {
                row.name = def.otherName;
                row.value = std::move(other);
            }
        }
        if (!def.otherName.empty()) {
            row.nameChoices = {def.name, def.otherName};
        }
        if (!row.value && !def.choices.empty() && !ItemOf(def.options, u"ShowUndefined")) {
            row.value = def.choices.front(); // a choice that cannot be undefined starts at its first
        }
        if (def.name == u"type" && !type.empty()) {
            row.value = std::u16string(type);
        } else if (def.name == u"DefPattern") {
            row.value = std::u16string(defPattern);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The name is always taken from the description and appended again only when it is a real name, so
// "<Undefined>" or empty leaves the element without one. When the rows would carry the same
// name=value pairs as before, the existing rows stay and generation_ does not change. Every path
// shown returns S_OK.
HRESULT CElementEditorModel::SetState(std::u16string_view type, std::u16string_view name,
                                      std::u16string_view description, std::u16string_view defPattern) {
    std::u16string full(description);
    (void)TakeItem(full, u"name"); // the given name replaces any the rows carried
    if (!name.empty() && name != u"<Undefined>") {
        (void)AppendItem(full, u"name", name); // a name read from the rows writes back
    }
    std::vector<ElementRow> candidates = FillRows(type, defPattern, full);
    std::u16string signature = AttributeString(candidates);
    if (signature == rowSignature_ && !rows_.empty()) {
        return S_OK; // the same rows with the same values: nothing to rebuild
    }
    rowSignature_ = std::move(signature);
    rows_ = std::move(candidates);
    ++generation_;
    return S_OK;
}

// Gives nullopt both for a missing row and for an undefined one.
std::optional<std::u16string> CElementEditorModel::RowValue(std::u16string_view name) const {
    for (const ElementRow& row : rows_) {
        if (row.name == name) {
            return row.value;
        }
    }
    return std::nullopt;
}

// Follows restrictions through the schema's named types, matching each type's name attribute
// against the local part, until it reaches a built-in type. With Speed restricting Percent and
// Percent restricting xsd:int, it gives "int" in two steps. A chain that reaches a list, a union
// or an unknown name gives back the type as it was passed in.
std::u16string CElementEditorModel::RowType(std::u16string_view type) const {
    std::u16string current(type);
    // One named type a step: more steps than there are types would go round a cycle.
    for (size_t step = 0; step < schemaTypes_.size(); ++step) {
        const auto named =
            std::find_if(schemaTypes_.begin(), schemaTypes_.end(), [&](const vr::xml::Node& t) {
                std::u16string name;
                return t.getAttribute(u"name", &name) == S_OK && name == LocalPart(current);
            });
        if (named == schemaTypes_.end()) {
            break;
        }
        current = RestrictionBase(*named);
        if (current.empty()) {
            break;
        }
        if (vr::xml::BuiltInType(LocalPart(current))) {
            return std::u16string(LocalPart(current));
        }
    }
    return std::u16string(type);
}

// Only S_OK counts as valid; any other result, S_FALSE included, is a refusal, with the stock text
// when the factory gave no error text.
std::optional<std::u16string> CElementEditorModel::ValueRefusal(const vr::xml::Node& element,
                                                                const std::u16string& value) {
    BSTR error = nullptr;
    const HRESULT valid = factory_.IsValidElement(element, value.c_str(), &error, schemaTypes_);
    std::u16string errorText(vr::BstrView(error));
    SysFreeString(error);
    if (valid == S_OK) {
        return std::nullopt;
    }
    return errorText.empty() ? u"Value is not valid according to it's type definition." : errorText;
}

// Rebuilds the rows from their own values, so a change of type or DefPattern adds or removes rows,
// and then builds the description the editor reports. lastDescription_ is set before any check, so
// a description that was refused is not checked again until it changes. A sequence or an untyped
// element returns the plain row string without checking. Other types are checked against
// valueToCheck_ and then against the default, unless the default names a device attribute.
std::optional<std::u16string> CElementEditorModel::TakeRows() {
    SetTraceMethodName(u"CElementEditorModel::TakeRows()");
    const std::u16string type = RowValue(u"type").value_or(u"<Undefined>");
    const bool nameRow =
        std::any_of(rows_.begin(), rows_.end(), [](const ElementRow& row) { return row.name == u"name"; });
    const std::u16string name = nameRow ? RowValue(u"name").value_or(u"<Undefined>") : name_;
    const std::u16string pattern = RowValue(u"DefPattern").value_or(u"<Undefined>");
    const std::u16string before = AttributeString(rows_);
    if (FAILED(SetState(type, name, before, pattern))) {
        TraceError(u"Couldn't _SetState() for strType='%s', strAttrName='%s', szAttributes='%s'.",
                   type.c_str(), name.c_str(), before.c_str());
    }
    std::u16string description = AttributeString(rows_);
    (void)TakeItem(description, u"DefPattern"); // the kind of token is no attribute of the element
    description = UnfoldEnumerations(description, substitution_);
    if (description == lastDescription_) {
        return std::nullopt;
    }
    status_ = u"...";
    lastDescription_ = description;
    const std::u16string shownType = TakeItem(description, u"type").value_or(u"");
    const std::u16string shownName = TakeItem(description, u"name").value_or(nameRow ? u"" : name_);
    if (shownType.empty() || shownType == u"sequence") {
        std::u16string group = AttributeString(rows_);
        if (group.empty()) {
            return std::nullopt;
        }
        status_ = u"Valid Definition";
        SetTraceSite();
        TraceInfo(u"ElementDefinedMessage: \"%s\"", group.c_str());
        return group;
    }
    // minOccurs, maxOccurs and default are left out of the element built for the check; the
    // default is checked separately below.
    std::u16string checked = description;
    for (std::u16string_view item : {u"minOccurs", u"maxOccurs", u"default"}) {
        (void)TakeItem(checked, item);
    }
    vr::xml::Node element;
    if (FAILED(factory_.CreateElement(&element, shownType.c_str(), shownName.c_str(), checked.c_str(),
                                      xmlAttrStructure_.c_str(), xsdQualifier_.c_str()))) {
        return std::nullopt; // nothing to check yet: the status keeps "..."
    }
    std::optional<std::u16string> refusal = ValueRefusal(element, valueToCheck_);
    const std::optional<std::u16string> byDefault = ItemOf(description, u"default");
    if (!refusal && byDefault && !NamesDeviceAttribute(*byDefault) && ValueRefusal(element, *byDefault)) {
        refusal = u"The default '" + *byDefault + u"' is not valid according to its type definition.";
    }
    if (refusal) {
        status_ = std::move(*refusal);
        return std::nullopt;
    }
    element_ = element;
    status_ = u"Valid Definition";
    std::u16string completed = Completed(std::move(description), shownType, shownName);
    SetTraceSite();
    TraceInfoOf([&] {
        vr::xml::Node built;
        // When the completed description builds no element, the trace shows the checked element's
        // XML instead.
        const std::u16string xml =
            SUCCEEDED(factory_.CreateElement(&built, completed.c_str())) ? built.xml() : element.xml();
        return u"ElementChangedMessage: XML={" + xml + u"};\n ExtAttributes={" + completed + u"};";
    });
    return completed;
}

// Renames each replacement name item back to its value, then appends type, name, qualifier and
// structure.
std::u16string CElementEditorModel::Completed(std::u16string description, std::u16string_view type,
                                              std::u16string_view name) const {
    for (const OptionItem& pair : ItemsOf(replacements_)) {
        RenameItem(description, pair.name, pair.value); // the default row is written as vra:default
    }
    (void)AppendPlainItem(description, u"type", type);
    (void)AppendItem(description, u"name", name);
    (void)AppendPlainItem(description, u"XsdQualifier", xsdQualifier_);
    (void)AppendItem(description, u"XmlAttrStructure", xmlAttrStructure_);
    return description;
}

// The description TakeRows would report for the current rows, built without checking and without
// touching the status or lastDescription_; a missing type or name row gives an empty type or name.
std::u16string CElementEditorModel::RowsDescription() const {
    std::u16string description = AttributeString(rows_);
    (void)TakeItem(description, u"DefPattern"); // the kind of token is no attribute of the element
    description = UnfoldEnumerations(description, substitution_);
    const std::u16string type = TakeItem(description, u"type").value_or(u"");
    const std::u16string name = TakeItem(description, u"name").value_or(u"");
    return Completed(std::move(description), type, name);
}

} // namespace ostrel
