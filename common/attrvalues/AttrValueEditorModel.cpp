// A form row's logic: combo options, label text, and storing or retrieving the value with its error texts.
#include "common/attrvalues/AttrValueEditorModel.h"

#include "common/attrvalues/AttrValue.h"
#include "common/options/ParamParser.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

#include <cstdio>

namespace {

std::u16string FromBstr(BSTR text) {
    // A null BSTR becomes an empty string.
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

} // namespace

AttrValueRowFlags AttrValueRowFlags::Parse(const std::string& text) {
    std::u16string options = vr::FromUtf8(text);
    AttrValueRowFlags flags;
    flags.showNameAsStandardStatic = IsParamTrue(options.c_str(), u"ShowNameAsStandardStatic");
    flags.showLocalNameOnly = IsParamTrue(options.c_str(), u"ShowLocalNameOnly");
    flags.dynamicallyStoreAttrValue = IsParamTrue(options.c_str(), u"DynamicallyStoreAttrValue");
    flags.notAutoSetRecentValue = IsParamTrue(options.c_str(), u"NotAutoSetRecentValue");
    return flags;
}

// With no offered values, the recent values are stored under the value's own name. With offered
// values, recent values are switched off and the field is not editable. The value's own options
// come last in the result.
std::string AttrValueEditorModel::ChildOptions(CAttrValue& value, const std::string& rowOptions) {
    std::u16string start = vr::FromUtf8(rowOptions);
    BSTR options = SysAllocStringLen(start.data(), static_cast<UINT>(start.size()));
    // This makes the combo select no recent value at creation, so it shows the value's own text.
    EnsureParam(&options, u"NotAutoSetInitialSelection");
    if (value.GetValueCount() == 0) {
        std::u16string name = vr::FromUtf8(value.GetNameText());
        AppendParam(&options, u"RegistryVarNameForRecentValues", name.c_str(), u" ", false);
    } else {
        AppendParam(&options, u"MaxNumOfRecentValues", u"0", u" ", false);
        EnsureParam(&options, u"NotEditable");
    }
    std::string result = vr::ToUtf8(FromBstr(options));
    SysFreeString(options);
    return result + " " + value.GetOptions();
}

AttrValueEditorModel::AttrValueEditorModel(CAttrValue& value, const std::string& rowOptions) : value_(value) {
    std::string childOptions = ChildOptions(value, rowOptions);
    // The flags are parsed from the child options, which include the value's options, so a value
    // can set row flags too.
    flags_ = AttrValueRowFlags::Parse(childOptions);
    combo_ = std::make_unique<AttrValueComboModel>(childOptions);
    // Offered values go below the recent values and the markers, in their order in the value.
    for (int index = 0; index < value.GetValueCount(); ++index) {
        combo_->AppendListValue(value.GetValueAt(index));
    }
    combo_->ShowValue(value.GetValueText());
}

// With ShowLocalNameOnly, "net:Port" shows as "Port", cut at the first colon.
std::string AttrValueEditorModel::ShownName() const {
    std::string name = value_.GetNameText();
    if (flags_.showLocalNameOnly) {
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            name = name.substr(colon + 1);
        }
    }
    return name;
}

std::string AttrValueEditorModel::LabelText() const {
    std::string name = ShownName();
    // The " :" suffix is added only when the value has no choices.
    return flags_.showNameAsStandardStatic && value_.GetChoiceCount() == 0 ? name + " :" : name;
}

void AttrValueEditorModel::ChooseName(const std::string& name) {
    value_.SetNameText(name.c_str());
}

AttrValueEditorModel::Outcome AttrValueEditorModel::Retrieve(std::string* shownText) {
    Outcome outcome;
    outcome.hr = value_.RetrieveValue();
    // On failure the combo is untouched and shownText is not written.
    if (FAILED(outcome.hr)) {
        outcome.errorText = AttrValueErrorText("retrieving", value_.GetNameText(), outcome.hr);
        return outcome;
    }
    EndEdit(); // the value is shown anew
    std::string shown = combo_->ShowValue(value_.GetValueText());
    if (shownText) {
        *shownText = shown;
    }
    return outcome;
}

AttrValueEditorModel::Outcome AttrValueEditorModel::Store() {
    Outcome outcome;
    // After CheckText this may be the completed text rather than what was typed.
    std::string text = combo_->CurrentText();
    outcome.hr = value_.StoreValue(text.c_str());
    if (FAILED(outcome.hr)) {
        outcome.errorText = AttrValueErrorText("storing", value_.GetNameText(), outcome.hr);
        return outcome;
    }
    // The undefined marker never becomes a recent value, and AddRecentValue rejects spoiled texts
    // as well.
    if (!flags_.notAutoSetRecentValue && text != CAttrValue::kUndefined) {
        combo_->AddRecentValue();
    }
    return outcome;
}

AttrValueEditorModel::Outcome AttrValueEditorModel::Type(const std::string& text) {
    // lastKeyDeleted is passed as true, so typing through Type is never completed.
    AttrValueComboModel::Check check =
        combo_->CheckText(value_, text, true, flags_.dynamicallyStoreAttrValue);
    return check.storeNow ? Store() : Outcome{};
}

AttrValueEditorModel::Outcome AttrValueEditorModel::StoreTyped() {
    // Only the first typed store records the base; later stores keep the text from before that
    // first one.
    if (!base_) {
        base_ = value_.GetValueText();
    }
    return Store();
}

bool AttrValueEditorModel::RestoreBase(Outcome* outcome) {
    // Returns false when no base was recorded or the value already holds it. True means a store
    // was attempted and outcome is filled.
    if (!base_ || *base_ == value_.GetValueText()) {
        return false;
    }
    outcome->hr = value_.StoreValue(base_->c_str());
    outcome->errorText = FAILED(outcome->hr)
                             ? AttrValueErrorText("storing", value_.GetNameText(), outcome->hr)
                             : std::string();
    return true;
}

std::string AttrValueEditorModel::Refusal() {
    if (!combo_->Refused()) {
        return {};
    }
    // Example with the base RefusalText: "Port: '4a00' is not a value this field takes."
    return ShownName() + ": " + value_.RefusalText(combo_->CurrentText().c_str());
}

std::string AttrValueErrorText(const char* action, const std::string& name, HRESULT hr) {
    char code[16];
    // "0x%08X" pads to eight uppercase hex digits, so 5 gives "0x00000005"; sixteen bytes hold
    // those ten characters and the terminator.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = std::string("Error while ") + action + " \"" + name + "\" attribute value!\n";
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the error object last set on this thread and clears it. Source and
    // description are added only when one was set.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR source = nullptr;
        BSTR description = nullptr;
        (void)info->GetSource(&source);
        (void)info->GetDescription(&description);
        text += "Source: " + vr::ToUtf8(FromBstr(source)) +
                "\nDescription: " + vr::ToUtf8(FromBstr(description)) + "\n";
        SysFreeString(source);
        SysFreeString(description);
        info->Release();
    }
    return text + "HRESULT = " + code + ".";
}
