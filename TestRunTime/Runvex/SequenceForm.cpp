// The test executive's form: the sequence file in and out, the tree, and the selected test's properties.
#include "TestRunTime/Runvex/SequenceForm.h"

#include "TestRunTime/Runvex/SequenceRun.h"
#include "common/trace/Trace.h"
#include "platform/base/paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace runvex {
namespace {

// These names are both the labels the property editor shows and the keys PropertyEdited and SetRow
// match on, so a row renamed here is renamed in both places.
constexpr const char* kName = "Name";
constexpr const char* kDescription = "Description";
constexpr const char* kCodeFile = "Code File";
constexpr const char* kLanguage = "Language";

// Unlike the document's own check, an empty path counts as missing here, so a test without a code
// file never reaches stat.
bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

// A row the list no longer holds (its editor renamed it) is traced, not written.
void SetRow(CAttrValueList& rows, const char* name, const std::string& value) {
    CAttrValue* row = rows.FindByName(name);
    if (!row) {
        SetTraceSite();
        TraceError(u"The property row '%hs' is missing.", name);
        return;
    }
    // An empty value is shown as the undefined marker rather than as empty text; the root item has
    // no element, so all its rows read undefined.
    row->SetValueText(value.empty() ? CAttrValue::kUndefined : value.c_str());
}

} // namespace

SequenceForm::SequenceForm(FormView& view, SequenceDocument& document, SequenceTree& tree, SequenceRun& run,
                           const std::vector<std::string>& languages)
    : view_(view), document_(document), tree_(tree), run_(run) {
    rows_.Add(new CAttrValue(kName, kTextRowOptions));
    rows_.Add(new CAttrValue(kDescription, kTextRowOptions));
    rows_.Add(new CAttrValue(kCodeFile, kCodeFileRowOptions));
    // The languages are the row's values (its drop-down); a row's choices would be names to rename it to.
    auto* language = new CAttrValue(kLanguage, kTextRowOptions);
    for (const std::string& name : languages) {
        language->AddValue(name.c_str());
    }
    language->AddValue("ControlPanel");
    language->AddValue("WinDLL");
    rows_.Add(language);
    // The selection points at the tree's root from the start, so the methods that dereference
    // selected_ have an item even before any file is loaded.
    selected_ = &tree_.Root();
}

bool SequenceForm::Refused() const {
    // A load is refused while a run is going on, and also whenever the run's state does not take a
    // Load request.
    return run_.Running() || !run_.State().Takes(vrcommon::RunRequest::Load);
}

bool SequenceForm::Open(const std::string& chosenPath) {
    if (Refused()) {
        return false;
    }
    // An existing path is loaded as it is. Otherwise CreateSequenceFile adds ".tsq" and copies the
    // blank sequence: for example, a missing "bench" becomes "bench.tsq".
    if (FileExists(chosenPath)) {
        return Load(chosenPath);
    }
    std::string path = CreateSequenceFile(chosenPath);
    if (path.empty()) {
        // CreateSequenceFile returns nothing on failure, so the name it tried is rebuilt here by
        // the same ".tsq" rule.
        std::string target = chosenPath.ends_with(".tsq") ? chosenPath : chosenPath + ".tsq";
        // errno is read before the view calls, which may overwrite it.
        int error = errno;
        view_.ShowError("Error", "Couldn't create file '" + target + "'.");
        view_.ShowStatus(CutToStatusBuffer("Couldn't create file '" + target + "'"));
        SetTraceSite();
        TraceError(u"Couldn't create file '%hs'. GetLastError() returns '%d'.", target.c_str(), error);
        return false;
    }
    if (!Load(path)) {
        return false;
    }
    view_.ShowStatus(CutToStatusBuffer("File '" + path + "' was created"));
    return true;
}

bool SequenceForm::Load(const std::string& path) {
    if (Refused()) {
        return false;
    }
    // The loading phase lasts until the scope ends, on the failure return as well as on success.
    vrcommon::RunState::Scope loading(run_.State(), vrcommon::RunPhase::Loading);
    loaded_ = false;
    view_.ShowStatus("");
    // The old tree is cleared and shown empty before the document loads, so a failed load leaves
    // an empty tree with the root selected.
    tree_.Clear();
    // The selection is reset to the root because the item it pointed at was just cleared.
    selected_ = &tree_.Root();
    view_.ShowTree();
    view_.ShowStatus(CutToStatusBuffer("Opening file '" + path + "' ..."));
    if (FAILED(document_.Load(path))) {
        Failed("open", path);
        return false;
    }
    MakeTree();
    loaded_ = true; // before the status, which the window's commands follow
    view_.ShowStatus(CutToStatusBuffer("File '" + path + "' was loaded"));
    return true;
}

void SequenceForm::Save() {
    if (!document_.IsLoaded()) {
        return;
    }
    if (FAILED(document_.Save())) {
        Failed("save", document_.Path());
        return;
    }
    view_.ShowStatus(CutToStatusBuffer("File '" + document_.Path() + "' was saved"));
}

// The box says why under its first line, when the document knows.
void SequenceForm::Failed(const std::string& what, const std::string& path) {
    // errno is captured before the status and box calls can change it.
    int error = errno;
    view_.ShowStatus(CutToStatusBuffer("Couldn't " + what + " file '" + path + "'"));
    const std::string& reason = document_.Failure();
    // The document's reason, when it has one, goes on the box's second line under the summary.
    view_.ShowError("Error",
                    "Couldn't " + what + " file '" + path + "'." + (reason.empty() ? "" : "\n" + reason));
    SetTraceSite();
    TraceError(u"Couldn't %hs file '%hs'. GetLastError() returns '%d'.", what.c_str(), path.c_str(), error);
}

void SequenceForm::MakeTree() {
    // The rebuild replaces every item, so the root is selected again and no pointer into the old
    // items is kept.
    tree_.Build(document_.Root());
    view_.ShowTree();
    ShowProperties(tree_.Root());
}

void SequenceForm::ShowProperties(SequenceItem& item) {
    selected_ = &item;
    // updating_ makes PropertyEdited and ConfigEdited ignore the change notices that SetRow
    // triggers, so filling the panes never writes back into the document.
    updating_ = true;
    TestProperties test = document_.PropertiesOf(item.element);
    SetRow(rows_, kName, test.name);
    SetRow(rows_, kDescription, test.description);
    SetRow(rows_, kCodeFile, test.codeFile);
    SetRow(rows_, kLanguage, test.language);
    config_ = test.config;
    view_.ShowProperties();
    updating_ = false;
}

void SequenceForm::PropertyEdited(const std::string& rowName, const std::string& value) {
    // The root item has no element, so edits made while it is selected are dropped.
    if (updating_ || !selected_->element) {
        return;
    }
    TestProperty property;
    if (rowName == kName) {
        property = TestProperty::Name;
    } else if (rowName == kDescription) {
        property = TestProperty::Description;
    } else if (rowName == kLanguage) {
        property = TestProperty::Language;
    } else if (rowName == kCodeFile) {
        property = TestProperty::CodeFile;
    } else {
        return;
    }
    if (HRESULT hr = document_.SetProperty(selected_->element, property, value); FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Couldn't write the row '%hs'.", rowName.c_str());
        return;
    }
    if (CAttrValue* row = rows_.FindByName(rowName.c_str())) { // the edited row, found by its name
        row->SetValueText(value.c_str());
    }
    if (property == TestProperty::Name) {
        selected_->label = document_.PropertiesOf(selected_->element).name; // as a rebuild would show it
        view_.ShowLabel(*selected_);
    } else if (property == TestProperty::CodeFile) {
        // Only Name and Code File edits refresh the view; Description and Language need nothing
        // more shown.
        view_.ShowProperties();
    }
}

void SequenceForm::ConfigEdited(const std::string& text) {
    if (updating_ || !selected_->element) {
        return;
    }
    if (HRESULT hr = document_.SetConfig(selected_->element, text); FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Couldn't write the config code.");
        return;
    }
    config_ = text;
}

void SequenceForm::AddTest() {
    if (Refused() || !document_.IsLoaded()) {
        return;
    }
    vr::xml::Node created;
    // When the root is selected, InsertTest appends the new test at the end of the root element;
    // otherwise it goes before the selected test in that test's parent.
    if (HRESULT hr = document_.InsertTest(selected_->element, &created); FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Couldn't insert a test.");
        return;
    }
    // The rebuild discards the old items, so the new test's item is looked up again by its
    // element.
    MakeTree();
    if (SequenceItem* item = tree_.ItemOf(created)) {
        view_.ShowInView(*item);
    }
}

void SequenceForm::RemoveTest() {
    if (Refused() || !selected_->element) {
        return;
    }
    // The document refuses to remove its root element.
    if (HRESULT hr = document_.RemoveTest(selected_->element); FAILED(hr)) {
        SetTraceSite();
        TraceHResultError(hr, u"Couldn't remove the test.");
        return;
    }
    // After the removal the tree is rebuilt and the root selected, so selected_ never points at
    // the removed test.
    MakeTree();
}

std::optional<std::string> SequenceForm::CodeFileToEdit() {
    // For the root item, or a test without a code element, the code file is empty and the error
    // box below is shown.
    std::string file = document_.PropertiesOf(selected_->element).codeFile;
    if (file.empty()) {
        view_.ShowError("Error", "Code file is not provided for this Test.");
        return std::nullopt;
    }
    std::string path = vr::MapWindowsPath(file); // users write the paths of their Windows benches
    // Existence is checked on the mapped path, but the message names the file as the sequence
    // wrote it.
    if (!FileExists(path)) {
        view_.ShowError("Error", "Couldn't find file '" + file + "'.");
        return std::nullopt;
    }
    return path;
}

} // namespace runvex
