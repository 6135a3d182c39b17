// The Operations page on Qt: rows, buttons and editors over COperationsModel, bound to the sheet's context.
#include "VrDev/Ostrel/operations/OperationsPage.h"

#include "VrDev/Ostrel/managers/NewNameDialog.h"
#include "common/widgets/MarkerText.h"
#include "platform/ui/modal.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace ostrel {

namespace {

// Builds the QString from an explicit length, so views that do not end in a null character, such
// as slices of longer strings, convert whole.
QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
    return text.toStdU16String();
}

// The element editor's options on this page: the default row is stored as vra:default, enumerations are
// marked with vra:substitution.
constexpr std::u16string_view kElementOptions =
    u"EnumSubstitution=vra:substitution ReplaceElementSchemaAttributes='default=vra:default'";
// Passed to both NewMsgTypeDef and the element editor's Init, so new definitions and the element
// editor mark enumerations the same way.
constexpr std::u16string_view kEnumerationMarker = u"vra:substitution=enumeration";

} // namespace

// The page's message editor as the model drives it.
class OperationsPage::EditorPort final : public MessageEditorPort {
public:
    // Holds a non-owning pointer: the editor is a child of the page, while the port is owned by
    // the page's unique_ptr.
    explicit EditorPort(MsgTypeDefEdit* editor) : editor_(editor) {}
    CMsgEditorModel& Model() override { return editor_->Model(); }
    HRESULT Load(const vr::xml::Node& complexType) override { return editor_->LoadMsgTypeDef(complexType); }
    // The editor's result is discarded: a new definition is started whatever it returns, and the
    // model reads the outcome through Status.
    void New(std::string_view sample, std::string_view messageName, std::string_view termString) override {
        (void)editor_->NewMsgTypeDef(sample, messageName, termString, u"xsd",
                                     kEnumerationMarker); // always starts
    }
    void Clear() override { editor_->ClearMsgTypeDef(); }
    HRESULT SetSample(std::string_view sample) override { return editor_->SetSampleText(sample, true); }
    // The status crosses the port in both directions as UTF-16, converted at each call.
    std::u16string Status() override { return FromQString(editor_->StatusText()); }
    void SetStatus(std::u16string_view text) override { editor_->SetStatusText(ToQString(text)); }

private:
    MsgTypeDefEdit* editor_; // the page's child; outlives the port
};

// The answer sits read-only in the "Response" group, which takes all the extra height (stretch 1),
// with the wrapped message and a single OK button below it; OK accepts the dialog.
WarningResponseDialog::WarningResponseDialog(const QString& message, const QString& response, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Warning"));
    auto* group = new QGroupBox(QStringLiteral("Response"), this);
    response_ = new QTextEdit(group);
    response_->setReadOnly(true);
    response_->setPlainText(response);
    (new QVBoxLayout(group))->addWidget(response_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    auto* text = new QLabel(message, this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(buttons);
}

// Editors and ports must exist before the model, which keeps references to both ports and reaches
// the sheet through this page as its host. Connect runs before Init, and AttachRows runs after it,
// because the rows depend on the model's side, which starts on Output.
OperationsPage::OperationsPage(SheetContext& context, QWidget* parent) : SheetPage(context, parent) {
    inputEditor_ = new MsgTypeDefEdit(MsgSide::Query, this);
    outputEditor_ = new MsgTypeDefEdit(MsgSide::Response, this);
    elementEditor_ = new XmlSchemaElementEditor(this);
    inputPort_ = std::make_unique<EditorPort>(inputEditor_);
    outputPort_ = std::make_unique<EditorPort>(outputEditor_);
    OperationsHost& host = *this; // the model reaches the sheet through the page
    model_ = std::make_unique<COperationsModel>(host, *inputPort_, *outputPort_);

    auto* layout = new QGridLayout(this);
    layout->addWidget(BuildOperationGroup(), 0, 0, 1, 2);
    layout->addWidget(BuildMessageGroup(MsgSide::Query), 1, 0);
    layout->addWidget(BuildMessageGroup(MsgSide::Response), 1, 1);
    layout->addWidget(BuildTokenGroup(), 0, 2, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // A failed Create is only written to stderr; the page is still built and the element editor
    // stays in the layout.
    if (!elementEditor_->Create()) {
        std::fprintf(stderr,
                     "Operations page: the element editor control cannot be made (not registered).\n");
    }
    // ShowModel comes last so the rows and buttons reflect the state Init left.
    Connect();
    model_->Init();
    AttachRows();
    ShowModel();
}

OperationsPage::~OperationsPage() = default;

// The Timeout row is an editable combo with NoInsert, so typed text is never added as an item and
// "<Default>" stays its only entry.
QWidget* OperationsPage::BuildOperationGroup() {
    auto* group = new QGroupBox(QStringLiteral("Operation"), this);
    newOperation_ = new QPushButton(QStringLiteral("New Operation"), group);
    renameOperation_ = new QPushButton(QStringLiteral("Rename Operation"), group);
    removeOperation_ = new QPushButton(QStringLiteral("Remove Operation"), group);
    saveOperation_ = new QPushButton(QStringLiteral("Save Operation"), group);
    name_ = new QComboBox(group);
    timeout_ = new QComboBox(group);
    timeout_->setEditable(true);
    timeout_->setInsertPolicy(QComboBox::NoInsert);
    timeout_->addItem(ToQString(kDefaultTimeout));
    vr::widgets::ReplaceMarkerOnTyping(timeout_->lineEdit());
    parameters_ = new QLineEdit(group);
    result_ = new QLineEdit(group);
    addParameter_ = new QPushButton(QStringLiteral("Add Token"), group);
    addResult_ = new QPushButton(QStringLiteral("Add Token as Result"), group);
    auto* layout = new QGridLayout(group);
    layout->addWidget(new QLabel(QStringLiteral("Name"), group), 0, 0);
    layout->addWidget(name_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Timeout"), group), 1, 0);
    layout->addWidget(timeout_, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Input Parameters :"), group), 0, 2);
    layout->addWidget(parameters_, 0, 3);
    layout->addWidget(addParameter_, 0, 4);
    layout->addWidget(new QLabel(QStringLiteral("Result :"), group), 1, 2);
    layout->addWidget(result_, 1, 3);
    layout->addWidget(addResult_, 1, 4);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {newOperation_, renameOperation_, removeOperation_, saveOperation_}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons, 2, 0, 1, 5);
    layout->setColumnStretch(3, 1);
    return group;
}

// Assigns through references to the side's member pointers, so the same code fills
// inName_/newInput_ or outName_/newOutput_. Only the query side gets send_ and only the response
// side gets parsed_; both groups must be built before ShowModel, which dereferences both.
QWidget* OperationsPage::BuildMessageGroup(MsgSide side) {
    const bool query = side == MsgSide::Query;
    auto* group = new QGroupBox(
        query ? QStringLiteral("Input Message (Query)") : QStringLiteral("Output Message (Response)"), this);
    // A reference to the member pointer, so the assignment below sets inName_ or outName_ itself.
    QComboBox*& row = query ? inName_ : outName_;
    row = new QComboBox(group);
    QPushButton*& newMessage = query ? newInput_ : newOutput_;
    newMessage = new QPushButton(QStringLiteral("New"), group);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Name"), group));
    top->addWidget(row, 1);
    top->addWidget(newMessage);
    if (query) {
        send_ = new QPushButton(QStringLiteral("Send"), group);
        top->addWidget(send_);
    }
    MsgTypeDefEdit* editor = query ? inputEditor_ : outputEditor_;
    // Reparents the editor the constructor made, so it sits in this group's layout with twice the
    // stretch of the Parsed Values box.
    editor->setParent(group);
    auto* layout = new QVBoxLayout(group);
    layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("Message Definition :"), group));
    layout->addWidget(editor, 2);
    if (!query) {
        parsed_ = new QTextEdit(group);
        parsed_->setReadOnly(true);
        layout->addWidget(new QLabel(QStringLiteral("Parsed Values :"), group));
        layout->addWidget(parsed_, 1);
    }
    return group;
}

// The element editor is moved into this group, which is kept at least 260 pixels wide.
QWidget* OperationsPage::BuildTokenGroup() {
    auto* group = new QGroupBox(QStringLiteral("Token Definition"), this);
    elementEditor_->setParent(group);
    (new QVBoxLayout(group))->addWidget(elementEditor_);
    group->setMinimumWidth(260);
    return group;
}

// The name rows use activated, which Qt emits only for the user's choice, and the two fields use
// textEdited, which setText does not emit; so ShowModel refilling them never calls back into the
// model.
void OperationsPage::Connect() {
    connect(name_, &QComboBox::activated, this, [this](int index) {
        if (!model_->ChooseOperation(FromQString(name_->itemText(index)))) {
            // Cancel or a failed save keeps the operation; a failed load shows the page as it now is.
        }
        AfterCommand();
    });
    connect(inName_, &QComboBox::activated, this, [this](int index) {
        (void)model_->ChooseInMessage(FromQString(inName_->itemText(index))); // a failure was shown
        AfterCommand();
    });
    connect(outName_, &QComboBox::activated, this, [this](int index) {
        (void)model_->ChooseOutMessage(FromQString(outName_->itemText(index))); // a failure was shown
        AfterCommand();
    });
    // editTextChanged also fires for setEditText, so showing_ keeps ShowModel's own writes from
    // reaching SetTimeoutText and marking the fields modified.
    connect(timeout_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!showing_) {
            model_->SetTimeoutText(FromQString(text));
        }
    });
    connect(parameters_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->SetParameterOrder(FromQString(text)); });
    connect(result_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->SetResult(FromQString(text)); });
    connect(addParameter_, &QPushButton::clicked, this, [this] { AddToken(ParameterField::Parameters); });
    connect(addResult_, &QPushButton::clicked, this, [this] { AddToken(ParameterField::Result); });
    connect(newOperation_, &QPushButton::clicked, this, [this] {
        (void)model_->NewOperation(); // Cancel or a refusal leaves the page as it is
        AfterCommand();
    });
    connect(renameOperation_, &QPushButton::clicked, this, [this] {
        (void)model_->RenameOperation(); // a refusal was shown
        AfterCommand();
    });
    connect(removeOperation_, &QPushButton::clicked, this, [this] {
        (void)model_->RemoveOperation(); // a failure was shown
        AfterCommand();
    });
    connect(saveOperation_, &QPushButton::clicked, this, [this] {
        (void)model_->SaveOperation(); // a failure was shown, by the page or by the sheet
        AfterCommand();
    });
    connect(newInput_, &QPushButton::clicked, this, [this] {
        (void)model_->NewInMessage(); // Cancel leaves the page as it is
        AfterCommand();
    });
    connect(newOutput_, &QPushButton::clicked, this, [this] {
        (void)model_->NewOutMessage(); // Cancel leaves the page as it is
        AfterCommand();
    });
    connect(send_, &QPushButton::clicked, this, [this] {
        (void)model_->Send(); // a failure was shown
        AfterCommand();
    });
    // Wires both editors; side is captured by value so each lambda keeps its own editor's side.
    for (MsgSide side : {MsgSide::Query, MsgSide::Response}) {
        MsgTypeDefEdit* editor = side == MsgSide::Query ? inputEditor_ : outputEditor_;
        connect(editor, &MsgTypeDefEdit::tokenSelected, this, [this, side] { OnTokenSelected(side); });
        connect(editor, &MsgTypeDefEdit::currentTokenChanged, this, [this, side] {
            // Refreshes the element editor only for the side it shows: for Side() Output, a
            // Response change gives false == false and refreshes, while a Query change gives true
            // == false and is ignored.
            if ((side == MsgSide::Query) == (model_->Side() == ElementSide::Input)) {
                ShowCurrentToken();
            }
        });
    }
    // The element editor's edits are routed back through OnElementChanged to the editor of the
    // current side.
    connect(elementEditor_, &XmlSchemaElementEditor::elementChanged, this, &OperationsPage::OnElementChanged);
}

// Every command ends here, so rows and buttons are redrawn after refusals and Cancel as well.
void OperationsPage::AfterCommand() {
    ShowModel();
}

// Rows read "<Undefined>" first, then the document's names; a current name the document lacks (not
// saved yet) is appended, so findText always finds it. For current "<Undefined>", index 0 is
// selected.
void OperationsPage::FillNames(QComboBox* row, const std::vector<std::u16string>& names,
                               const std::u16string& current, std::u16string_view undefined) {
    row->clear();
    row->addItem(ToQString(undefined));
    for (const std::u16string& name : names) {
        row->addItem(ToQString(name));
    }
    if (row->findText(ToQString(current)) < 0) {
        row->addItem(ToQString(current)); // a name not saved yet
    }
    row->setCurrentIndex(row->findText(ToQString(current)));
}

// showing_ is held for the whole redraw so the programmatic timeout edit below is not forwarded to
// the model.
void OperationsPage::ShowModel() {
    showing_ = true;
    FillNames(name_, model_->OperationNames(), model_->Operation(), kUndefinedName);
    FillNames(inName_, model_->MessageNames(MsgSide::Query), model_->InName(), kUndefinedName);
    FillNames(outName_, model_->MessageNames(MsgSide::Response), model_->OutName(), kUndefinedName);
    // Each field is written only when it differs, so a field that already matches keeps its text
    // and cursor.
    if (timeout_->currentText() != ToQString(model_->Timeout())) {
        timeout_->setEditText(ToQString(model_->Timeout()));
    }
    if (parameters_->text() != ToQString(model_->ParameterOrder())) {
        parameters_->setText(ToQString(model_->ParameterOrder()));
    }
    if (result_->text() != ToQString(model_->Result())) {
        result_->setText(ToQString(model_->Result()));
    }
    // The Parsed Values box is always replaced, since the engineer cannot edit it.
    parsed_->setPlainText(ToQString(model_->ParsedValues()));
    // Enables each button from the model's flags, copied once for this redraw.
    const OperationButtons buttons = model_->Buttons();
    removeOperation_->setEnabled(buttons.remove);
    renameOperation_->setEnabled(buttons.rename);
    saveOperation_->setEnabled(buttons.save);
    newInput_->setEnabled(buttons.newInput);
    newOutput_->setEnabled(buttons.newOutput);
    send_->setEnabled(buttons.send);
    showing_ = false;
}

// Maps the element side to a message side; None is treated like Output and gets the response rows.
void OperationsPage::AttachRows() {
    const MsgSide side = model_->Side() == ElementSide::Input ? MsgSide::Query : MsgSide::Response;
    elementEditor_->Init(kElementOptions, u"xsd", kEnumerationMarker,
                         OperationElementRows(side, model_->AttributeNames()));
}

// Chooses the editor by side, the output editor also for None. Without a current token the element
// editor is cleared.
void OperationsPage::ShowCurrentToken() {
    MsgTypeDefEdit* editor = model_->Side() == ElementSide::Input ? inputEditor_ : outputEditor_;
    if (std::optional<ShownToken> token = editor->Model().CurrentToken()) {
        // The file's attributes may have changed on the Attributes page since the rows were attached.
        elementEditor_->Model().SetRowChoices(u"default", AttributeChoices(model_->AttributeNames()));
        // Choices and schema types are set before SetElement so the token is shown against the
        // definition's current types.
        elementEditor_->Model().SetSchemaTypes(editor->Model().Definition().SchemaTypes());
        (void)elementEditor_->SetElement(token->type, token->name, token->description); // its status tells
    } else {
        elementEditor_->Clear();
    }
}

// Rows are reattached only when the model reports that the element editor must switch sides;
// otherwise only the current token is shown as it is.
void OperationsPage::OnTokenSelected(MsgSide side) {
    if (model_->TokenSelected(side)) {
        AttachRows();
        ShowCurrentToken();
    }
}

// The change goes to the editor of the side being shown; only the output side re-parses its values
// and redraws, since the Parsed Values come from the output definition. With no side the change is
// dropped.
void OperationsPage::OnElementChanged(const QString& description) {
    switch (model_->Side()) {
    case ElementSide::Input:
        inputEditor_->OnElementChanged(FromQString(description));
        break;
    case ElementSide::Output:
        outputEditor_->OnElementChanged(FromQString(description));
        model_->OutputElementChanged();
        ShowModel();
        break;
    case ElementSide::None:
        break;
    }
}

// Uses the side of the token shown, not the button's group; with no side nothing is added, but the
// page still redraws.
void OperationsPage::AddToken(ParameterField field) {
    // The token shown in the element editor, of the side it came from.
    const ElementSide side = model_->Side();
    if (side != ElementSide::None) {
        (void)model_->AddParameter(side == ElementSide::Input ? MsgSide::Query : MsgSide::Response,
                                   field); // constants and groups add nothing
    }
    ShowModel();
}

// Redraws on entry, since the file or its names may have changed on other pages.
void OperationsPage::Enter() {
    ShowModel();
}

// Returns false to keep the engineer on the page after Cancel or a failed save.
bool OperationsPage::Leave() {
    return model_->QuerySave();
}

bool OperationsPage::QueryClose() {
    // Unlike Leave, redraws afterwards, so a save or a failure during the question shows before
    // the close goes on or stops.
    const bool agreed = model_->QuerySave();
    ShowModel();
    return agreed;
}

void OperationsPage::FileShown() {
    ShowModel();
}

// Finds a push button among all descendants by exact text, null when none matches; for a repeated
// text such as the two "New" buttons, the first that findChildren returns is used.
QPushButton* OperationsPage::Button(const QString& text) const {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// ---- OperationsHost ----

CDeviceAdapterFile* OperationsPage::Document() {
    // Null while the sheet has no file, which is how the model learns no document is chosen.
    return Context().HasFile() ? &Context().Document() : nullptr;
}

bool OperationsPage::CanUseDevice() {
    return Context().CanUseDevice();
}

IVrConnection* OperationsPage::Connection() {
    return Context().Connection();
}

HRESULT OperationsPage::SaveFile() {
    return Context().SaveFile();
}

void OperationsPage::ShowError(std::u16string_view text) {
    (void)Context().Message(text, u"Error", MB_OK | MB_ICONSTOP); // one button: the answer is OK
}

void OperationsPage::ShowWarning(std::u16string_view text) {
    (void)Context().Message(text, u"Warning", MB_OK | MB_ICONEXCLAMATION); // one button: the answer is OK
}

// Yes and No map directly; every other answer counts as Cancel, so the page is kept.
SaveAnswer OperationsPage::AskSave(std::u16string_view text) {
    switch (Context().Message(text, u"Warning", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return SaveAnswer::Yes;
    case IDNO:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

// Only IDYES counts as agreement; any other answer is a No.
bool OperationsPage::Confirm(std::u16string_view text) {
    return Context().Message(text, u"Warning", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The call is qualified with ostrel:: because an unqualified AskNewName inside this member would
// find the member itself rather than the dialog function.
std::optional<std::u16string> OperationsPage::AskNewName(std::u16string_view kind,
                                                         std::u16string_view initial, NameQuestion question) {
    std::u16string name;
    // A false return means the dialog was cancelled, which becomes the empty optional the model
    // treats as Cancel.
    if (!ostrel::AskNewName(std::u16string(kind), std::u16string(initial), this, &name, question)) {
        return std::nullopt;
    }
    return name;
}

void OperationsPage::ShowUnparsedResponse(std::u16string_view text, std::u16string_view response) {
    // On the offscreen platform with no modal answers queued, a dialog would wait forever, so the
    // text goes to stderr instead.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") &&
        vr::ui::PendingModalAnswers() == 0) {
        // Nobody can answer a dialog here: the warning and the answer go where they can be read.
        std::fprintf(stderr, "Warning: %s\nResponse: %s\n", ToQString(text).toLocal8Bit().constData(),
                     ToQString(response).toLocal8Bit().constData());
        return;
    }
    // The dialog lives on the stack, parented to the page, only for the modal run.
    WarningResponseDialog dialog(ToQString(text), ToQString(response), this);
    (void)vr::ui::ExecModal(dialog); // OK is its only answer
}

// The sheet receives the page as a SheetPage; the constructor's parent argument is left at its
// default.
std::unique_ptr<SheetPage> MakeOperationsPage(SheetContext& context) {
    return std::make_unique<OperationsPage>(context);
}

} // namespace ostrel
