// CTestScriptExecutive as the script engine's host: the named items of the hardware manager's records, the
// objects behind them, and the script errors the engine reports.
#include "ScriptExecutive.h"

#include "common/config/VrConfigData.h"
#include "common/trace/Trace.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"

namespace scripvane {

namespace {

bool NamesEqualIgnoringCase(LPCOLESTR a, std::u16string_view b) {
    return vr::EqualsNoCase(vr::U16View(a), b);
}

// A hardware record that is a script object: not empty and not one of the records that begin with "_".
bool IsScriptRecordName(std::u16string_view name) {
    return !name.empty() && name.front() != u'_';
}

} // namespace

// ---- Named items ----

HRESULT CTestScriptExecutive::AddNamedItems(const char16_t* recordType) {
    BSTR type = vr::AllocBstr(recordType);
    VARIANT names;
    VariantInit(&names);
    HRESULT hr = hardware_->GetRecordNames(type, &names);
    SysFreeString(type);
    if (FAILED(hr)) {
        if (std::u16string end = TellHardwareManagerEnd(); !end.empty()) {
            // Every name would be undefined: the run fails with why.
            (void)VariantClear(&names);
            SetTraceSite();
            TraceError(u"%s", end.c_str());
            return hr;
        }
        // The script gets no objects of this type; that alone does not fail the engine's setup. The manager's
        // reason (a store that cannot be read: its path, line and why) is kept for the first name the script
        // then misses.
        std::u16string cause = vr::TakeErrorDescription();
        if (recordNamesFailure_.empty()) {
            recordNamesFailure_ = cause.empty() ? HResultText(hr) : cause;
        }
        SetTraceSite();
        TraceError(u"%s", WithCause(u"Can't retrieve names from the Hardware Manager.", cause).c_str());
        (void)VariantClear(&names);
        return S_OK;
    }
    if (names.vt == (VT_ARRAY | VT_VARIANT) && names.parray) {
        hr = AddNamedItemsFrom(recordType, names.parray);
    }
    (void)VariantClear(&names);
    return hr;
}

HRESULT CTestScriptExecutive::AddNamedItemsFrom(const char16_t* recordType, SAFEARRAY* names) {
    LONG lower = 0;
    LONG upper = -1;
    if (SafeArrayGetDim(names) != 1 || FAILED(SafeArrayGetLBound(names, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(names, 1, &upper))) {
        return S_OK;
    }
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        VariantInit(&element);
        if (FAILED(SafeArrayGetElement(names, &i, &element))) {
            continue;
        }
        HRESULT hr = AddOneNamedItem(recordType, element);
        (void)VariantClear(&element);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CTestScriptExecutive::AddOneNamedItem(const char16_t* recordType, const VARIANT& element) {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &element, 0, VT_BSTR))) {
        return S_OK; // not a name
    }
    std::u16string name(vr::BstrView(text.bstrVal));
    (void)VariantClear(&text);
    if (!IsScriptRecordName(name)) {
        return S_OK;
    }
    if (FAILED(engine_->AddNamedItem(name.c_str(), SCRIPTITEM_ISVISIBLE))) {
        SetTraceSite();
        TraceError(u"The '%s' Script Engine AddNamedItem error.", language_.c_str());
        return E_FAIL;
    }
    std::u16string_view type(recordType);
    ItemMap* map = type == u"connection" ? &connections_ : type == u"socket" ? &sockets_ : nullptr;
    if (map) {
        map->try_emplace(name); // an object made earlier stays
    }
    return S_OK;
}

// An undefined name's error with what the hardware manager's store has to say about it: when the manager
// could not read the store, its reason comes first; else the store that holds no record of that name.
std::u16string CTestScriptExecutive::UndefinedNameText(std::u16string_view description) const {
    if (!recordNamesFailure_.empty()) {
        return WithCause(u"The script knows no record of the Hardware Manager.", recordNamesFailure_) +
               u" (" + std::u16string(description) + u")";
    }
    // The engine's words: "identifier '<name>' undefined".
    size_t open = description.find(u'\'');
    size_t close = open == std::u16string_view::npos ? open : description.find(u'\'', open + 1);
    if (close == std::u16string_view::npos) {
        return std::u16string(description);
    }
    std::u16string name(description.substr(open + 1, close - open - 1));
    BSTR store = nullptr;
    (void)CVrConfigData().GetItem("ConfigStoreFile", &store, false); // none: the store goes unnamed
    std::u16string text =
        std::u16string(description) + u": the Hardware Manager's store" +
        (SysStringLen(store) > 0 ? u" '" + std::u16string(vr::BstrView(store)) + u"'" : u"") +
        u" holds no connection or socket record '" + name + u"'";
    SysFreeString(store);
    return text;
}

// ---- The site's answers ----

HRESULT CTestScriptExecutive::SiteGetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                                              ITypeInfo** typeInfo) {
    SetTraceMethodName(u"IActiveScriptSite::GetItemInfo()");
    if (returnMask & SCRIPTINFO_ITYPEINFO) {
        if (!typeInfo) {
            return E_INVALIDARG;
        }
        *typeInfo = nullptr;
    }
    if (returnMask & SCRIPTINFO_IUNKNOWN) {
        if (!item) {
            return E_INVALIDARG;
        }
        *item = nullptr;
    }
    vr::ComPtr<IUnknown> found;
    if (NamesEqualIgnoringCase(name, u"Scripter")) {
        found = static_cast<IScrivon*>(this);
        if (returnMask & SCRIPTINFO_ITYPEINFO) {
            (void)GetTypeInfo(0, 0, typeInfo);
        }
    } else if (NamesEqualIgnoringCase(name, u"engine")) {
        if (!testEngine_) {
            SetTraceSite();
            TraceError(u"Couldn't find TestEngine Object.");
            scriptErrorText_ = LastErrorText();
            return Fail(TYPE_E_ELEMENTNOTFOUND); // the text goes with it, for the engine's error at the line
        }
        found = testEngine_;
    } else if (HRESULT hr = ItemFromRecord(name ? name : u"", found.Put()); FAILED(hr)) {
        return hr;
    }
    if (returnMask & SCRIPTINFO_IUNKNOWN) {
        *item = found.Detach();
    }
    return S_OK;
}

// The object of a connection or socket record, made by the hardware manager on first use and kept.
HRESULT CTestScriptExecutive::ItemFromRecord(const std::u16string& name, IUnknown** item) {
    bool connection = true;
    auto entry = connections_.find(name);
    if (entry == connections_.end()) {
        connection = false;
        entry = sockets_.find(name);
        if (entry == sockets_.end()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
    }
    RecordItem& made = entry->second;
    // The engine asks once per name for each script it runs, so an object lives for the scripts that follow
    // while its record stays as it was.
    RecordLink link;
    std::optional<std::u16string> record = RecordDescription(connection, name, &link);
    if (made.object && record && *record != made.madeFrom) {
        SetTraceSite();
        TraceInfo(u"The '%s' record changed in the ConfigStore: its object is made anew.", name.c_str());
        made.object = nullptr; // released first, so its connection is closed before the new one opens
    }
    if (!made.object) {
        if (HRESULT hr = CreateRecordObject(connection, name, &made.object); FAILED(hr)) {
            return hr;
        }
        made.madeFrom = record.value_or(u"");
        made.link = std::move(link.name);
        made.resource = std::move(link.resource);
    }
    return made.object.CopyTo(item);
}

// The record's server, resource and setup as the hardware manager reads them now (for a socket, its
// connection's too); none when it cannot tell.
std::optional<std::u16string>
CTestScriptExecutive::RecordDescription(bool connection, const std::u16string& name, RecordLink* link) {
    auto load = [this](const char16_t* type, std::u16string_view record, std::u16string* text,
                       std::u16string* resource) {
        _bstr_t typeText(vr::AllocBstr(type), false);
        _bstr_t recordText(vr::AllocBstr(record), false);
        _bstr_t none(vr::AllocBstr(u""), false);
        BSTR server = nullptr;
        BSTR found = nullptr;
        BSTR setup = nullptr;
        HRESULT hr = hardware_->LoadRecord(typeText, recordText, none, &server, &found, &setup);
        *resource = std::u16string(vr::BstrView(found));
        *text += std::u16string(vr::BstrView(server)) + u"\n" + *resource + u"\n" +
                 std::u16string(vr::BstrView(setup)) + u"\n";
        SysFreeString(server);
        SysFreeString(found);
        SysFreeString(setup);
        return SUCCEEDED(hr);
    };
    std::u16string text;
    std::u16string resource;
    std::u16string connectionResource;
    if (!load(connection ? u"connection" : u"socket", name, &text, &resource) ||
        (!connection && !load(u"connection", resource, &text, &connectionResource))) {
        (void)SetErrorInfo(0, nullptr); // the record is then taken as unchanged
        return std::nullopt;
    }
    *link = connection ? RecordLink{name, resource} : RecordLink{resource, connectionResource};
    return text;
}

HRESULT CTestScriptExecutive::CreateRecordObject(bool connection, const std::u16string& name,
                                                 vr::ComPtr<IUnknown>* object) {
    BSTR resource = vr::AllocBstr(name);
    VARIANT setup;
    VariantInit(&setup);
    setup.vt = VT_BSTR;
    setup.bstrVal = vr::AllocBstr(u"");
    HRESULT hr = S_OK;
    if (connection) {
        vr::ComPtr<IVrConnection> made;
        hr = hardware_->CreateConnection(resource, setup, made.Put());
        *object = made.Get();
    } else {
        vr::ComPtr<IVrSocket> made;
        hr = hardware_->CreateSocket(resource, setup, made.Put());
        *object = made.Get();
    }
    SysFreeString(resource);
    (void)VariantClear(&setup);
    if (FAILED(hr) || !*object) {
        *object = nullptr;
        // The hardware manager's own report says why (the port refused, the adapter file missing).
        std::u16string text =
            vr::FormatWString(connection ? u"Couldn't open '%s' Connection by the '%s' Script Engine."
                                         : u"Couldn't open '%s' Socket by the '%s' Script Engine.",
                              name.c_str(), language_.c_str());
        SetTraceSite();
        TraceError(u"%s", WithCauseBelow(text).c_str());
        scriptErrorText_ = LastErrorText();
        // As error information the text reaches the engine, whose error then names the line that used it.
        return Fail(TYPE_E_ELEMENTNOTFOUND);
    }
    return S_OK;
}

HRESULT CTestScriptExecutive::SiteOnScriptError(IActiveScriptError* error) {
    SetTraceMethodName(u"IActiveScriptSite::OnScriptError()");
    if (!error) {
        return E_POINTER;
    }
    EXCEPINFO excep{};
    (void)error->GetExceptionInfo(&excep);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    (void)error->GetSourcePosition(&context, &line, &column);
    BSTR lineText = nullptr;
    (void)error->GetSourceLineText(&lineText);
    if (excep.scode == JSERR_UNDEFINED) {
        // The name may well be a record the script expected of the store: the store is named.
        std::u16string description = UndefinedNameText(vr::BstrView(excep.bstrDescription));
        SysFreeString(excep.bstrDescription);
        excep.bstrDescription = vr::AllocBstr(description);
    }
    BSTR text = FormatBstr(u"%s; Source: '%s'; Line: %d, Error: %d, Code: %X;\n Script: '%s'.",
                           excep.bstrDescription ? excep.bstrDescription : u"",
                           excep.bstrSource ? excep.bstrSource : u"", static_cast<int>(line),
                           static_cast<int>(excep.wCode), static_cast<unsigned>(excep.scode),
                           lineText ? lineText : u"");
    scriptErrorCode_ = excep.scode;
    std::u16string shown(vr::BstrView(text));
    NoteLostConnection(excep.scode, shown);
    // An instrument call that failed as the hardware manager ended says that, once.
    if (std::u16string end = TellHardwareManagerEnd(); !end.empty()) {
        shown += u"\n" + end;
    }
    SetTraceSite();
    TraceError(u"%s", shown.c_str());
    if (SysStringLen(excep.bstrDescription) > 0) {
        scriptErrorText_ = shown;
    }
    SysFreeString(text);
    SysFreeString(lineText);
    vr::ClearExcepInfo(&excep);
    return S_OK;
}

HRESULT CTestScriptExecutive::SiteOnScriptWarning(LPCOLESTR text) {
    SetTraceSite();
    TraceInfo(u"Warning: %s", text ? text : u"");
    if (!testEngine_) {
        return S_OK; // no test runs: the trace keeps it
    }
    BSTR line = vr::AllocBstr(vr::U16View(text));
    VARIANT status;
    VariantInit(&status);
    status.vt = VT_I4;
    status.lVal = TestStatusWarning;
    HRESULT hr = testEngine_->OutputLn(line, status);
    SysFreeString(line);
    return hr;
}

// ---- ScriptSite ----

HRESULT ScriptSite::GetLCID(LCID*) {
    return E_NOTIMPL;
}

HRESULT ScriptSite::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo) {
    if (!owner_) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    return owner_->SiteGetItemInfo(name, returnMask, item, typeInfo);
}

HRESULT ScriptSite::GetDocVersionString(BSTR*) {
    return E_NOTIMPL;
}

HRESULT ScriptSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) {
    return S_OK;
}

HRESULT ScriptSite::OnStateChange(SCRIPTSTATE) {
    return S_OK;
}

HRESULT ScriptSite::OnScriptError(IActiveScriptError* error) {
    return owner_ ? owner_->SiteOnScriptError(error) : S_OK;
}

HRESULT ScriptSite::OnScriptWarning(LPCOLESTR text) {
    return owner_ ? owner_->SiteOnScriptWarning(text) : S_OK;
}

HRESULT ScriptSite::OnEnterScript() {
    return S_OK;
}

HRESULT ScriptSite::OnLeaveScript() {
    return S_OK;
}

} // namespace scripvane
