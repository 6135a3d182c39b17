// The connection and device management windows on Qt.
#include "VrDev/Ostrel/managers/HwManWindow.h"

#include "VrDev/Ostrel/managers/NewNameDialog.h"
#include "common/widgets/MarkerText.h"
#include "common/widgets/RowChecks.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr long kNameColumnWidth = 190;

// Copies the UTF-16 code units straight into a QString with no encoding conversion, since both
// sides hold UTF-16.
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of Q: the QString's UTF-16 units become a u16string of the same length.
std::u16string U(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

} // namespace

ChoiceCombo::ChoiceCombo(Choices choices, QWidget* parent, bool editable)
    : QComboBox(parent), choices_(std::move(choices)) {
    // NoInsert keeps typed text out of the list, so the list holds only what RefreshChoices puts
    // in.
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
    vr::widgets::ReplaceMarkerOnTyping(lineEdit()); // typing over "<Undefined>" gives the typed text alone
}

void ChoiceCombo::RefreshChoices() {
    QString shown = currentText();
    // Signals are blocked while the list is rebuilt, so clearing and refilling it emit no index or
    // text changes that the window's handlers would take as the user's doing. setCurrentText then
    // puts back the text shown before, even when it is not among the new choices.
    blockSignals(true);
    clear();
    // The undefined marker is always the first entry, so none can be chosen.
    addItem(Q(kUndefined));
    for (const std::u16string& choice : choices_()) {
        addItem(Q(choice));
    }
    setCurrentText(shown);
    blockSignals(false);
}

void ChoiceCombo::showPopup() {
    // Asking for the choices at each opening lets the list follow the store, such as a record just
    // made or the resources of a server just set.
    RefreshChoices();
    QComboBox::showPopup();
}

HwManWindow::HwManWindow(HwKind kind, IVrRigmont* rigmont, DeviceLibraries* libraries, QWidget* parent)
    : QWidget(parent), logic_(kind, rigmont, libraries),
      name_(new ChoiceCombo([this] { return logic_.RecordNames(logic_.RecordType()); }, this, false)),
      server_(new ChoiceCombo([this] { return logic_.ServerChoices(); }, this)),
      resource_(new ChoiceCombo([this] { return logic_.ResourceChoices(); }, this)),
      status_(new QLineEdit(this)), editorPlace_(new QWidget(this)) {
    // The layout is built first, then the editor control, then the connections, and the fields are
    // filled last. The five bottom buttons are found again later by their captions through Button,
    // so each caption must stay unique among the window's buttons, including the two attribute
    // buttons.
    QString word = Q(logic_.CaptionWord());
    setWindowTitle(kind == HwKind::kConnection ? tr("Connection Management")
                                               : tr("Socket/Device Management"));
    status_->setReadOnly(true);

    auto* group = new QGroupBox(word, this);
    auto* fields = new QFormLayout(group);
    fields->addRow(tr("Name"), name_);
    fields->addRow(tr("Server"), server_);
    fields->addRow(Q(logic_.ResourceLabel()), resource_);
    auto* attributes = new QGroupBox(tr("Attributes"), this);
    auto* attributesLayout = new QVBoxLayout(attributes);
    attributesLayout->addWidget(editorPlace_, 1);
    auto* attributeButtons = new QHBoxLayout;
    auto* retrieve = new QPushButton(tr("Retrieve Attributes"), this);
    auto* store = new QPushButton(tr("Store Attributes"), this);
    attributeButtons->addWidget(retrieve);
    attributeButtons->addWidget(store);
    attributesLayout->addLayout(attributeButtons);

    auto* buttons = new QHBoxLayout;
    for (const QString& text : {tr("Save"), tr("Remove"), tr("New"), tr("Test"), tr("Exit")}) {
        buttons->addWidget(new QPushButton(text, this));
    }
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(tr("Status :"), this));
    statusRow->addWidget(status_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(attributes, 1);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);
    resize(560, 600);

    auto* editorLayout = new QVBoxLayout(editorPlace_);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorMade_ = editor_.Create("Attributes", QRect(0, 0, 500, 300), editorPlace_, 1005);
    // When the control can't be made, the attribute area stays empty and FillEditor never touches
    // the control.
    if (editorMade_) {
        editorLayout->addWidget(editor_.Widget());
        // The control's widget class is the control's own: its signal is known by signature only.
        connect(editor_.Widget(), SIGNAL(attributeChanged(QString, QString)), this,
                SLOT(OnAttributeChanged(QString, QString)));
    }

    // The name field is not editable, so only a choice from its list selects a record.
    connect(name_, &QComboBox::activated, this, [this] { ChooseName(name_->currentText()); });
    connect(server_, &QComboBox::activated, this, [this] { FieldEdited(server_); });
    // Both a choice from the list and the end of an edit go to FieldEdited. A text equal to the
    // stored one changes nothing there, so one change that fires both signals is stored once.
    connect(server_->lineEdit(), &QLineEdit::editingFinished, this, [this] { FieldEdited(server_); });
    connect(resource_, &QComboBox::activated, this, [this] { FieldEdited(resource_); });
    connect(resource_->lineEdit(), &QLineEdit::editingFinished, this, [this] { FieldEdited(resource_); });
    connect(Button(tr("Save")), &QPushButton::clicked, this, &HwManWindow::SaveCommand);
    connect(Button(tr("Remove")), &QPushButton::clicked, this, [this] {
        logic_.Remove();
        ShowState();
    });
    connect(Button(tr("New")), &QPushButton::clicked, this, &HwManWindow::NewCommand);
    connect(Button(tr("Test")), &QPushButton::clicked, this, &HwManWindow::TestCommand);
    connect(Button(tr("Exit")), &QPushButton::clicked, this, &QWidget::close);
    connect(retrieve, &QPushButton::clicked, this, [this] { editor_.RetrieveAttributeValues(); });
    connect(store, &QPushButton::clicked, this, [this] { editor_.StoreAttributeValues(); });
    Button(tr("Test"))->setVisible(kind == HwKind::kConnection); // a device has no test window
    // The resource list is not filled here: its choices depend on the server and are asked for
    // when its list first opens.
    name_->RefreshChoices();
    server_->RefreshChoices();
    ShowState();
}

QPushButton* HwManWindow::Button(const QString& text) const {
    // Searches every child button by caption and returns null when none matches; callers use the
    // result directly, so a caption and its lookups must agree.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

void HwManWindow::ChooseName(const QString& name) {
    // SelectName reloads only when the name differs or the last load failed; ShowState then shows
    // whatever the load left, including its status.
    logic_.SelectName(U(name));
    ShowState();
}

void HwManWindow::NewCommand() {
    std::u16string name;
    // A cancelled dialog changes nothing. After New, the name list is refreshed so that the new
    // record is among its choices.
    if (!AskNewName(logic_.CaptionWord(), u"", this, &name)) {
        return;
    }
    logic_.New(name);
    name_->RefreshChoices();
    ShowState();
}

HwManWindow::~HwManWindow() {
    // Only the two editable fields have their own connections to the window; the name field has no
    // editingFinished connection.
    for (QComboBox* field : {server_, resource_}) {
        field->lineEdit()->disconnect(this); // an edit ended by the children's going writes to no record
        field->disconnect(this);
    }
}

void HwManWindow::FieldEdited(QComboBox* field) {
    std::u16string text = U(field->currentText());
    bool taken = true;
    // A text equal to the stored value only loses its red colour. A different one goes to the
    // logic, which may refuse it.
    if (field == server_ && text != logic_.Server()) {
        taken = logic_.SetServer(text);
    } else if (field == resource_ && text != logic_.Resource()) {
        taken = logic_.SetResource(text);
    } else {
        field->lineEdit()->setPalette(palette()); // it shows what is stored again
        return;
    }
    if (!taken) {
        // A refused text is shown red while its own text stays in the field.
        QPalette colours = field->lineEdit()->palette();
        colours.setColor(QPalette::Text, QColor(255, 0, 0));
        field->lineEdit()->setPalette(colours);
        ShowStatus(); // the typed text stays, red, to be mended
        return;
    }
    // A taken text may have written and reloaded the record, so every field is shown again from
    // the logic.
    ShowState();
}

void HwManWindow::SaveCommand() {
    // A text typed but not taken yet is taken, or refused, as leaving its field does.
    FieldEdited(server_);
    FieldEdited(resource_);
    // The texts are read after FieldEdited, so a refused red text still reaches Save, which
    // refuses it again and names it among its reasons. attributes stays empty unless the editor
    // shows the record and yields its text.
    HwManager::Shown shown{U(server_->currentText()), U(resource_->currentText()), std::nullopt, {}};
    if (editorShowsRecord_) {
        // Each attribute row whose shown text is not its value yields a refusal, and Save lists
        // it.
        for (const QString& refusal : vr::widgets::SettleRows(editorPlace_)) {
            shown.rowRefusals.push_back(U(refusal));
        }
        try {
            // The control gives the attribute string in UTF-8.
            shown.attributes = vr::FromUtf8(editor_.GetAttributes());
        } catch (const _com_error&) {
            // the control's own error text is traced by the control; the record keeps its setup string
        }
    }
    if (logic_.Save(shown)) {
        ShowState();
    } else {
        ShowStatus(); // the fields keep what they show, to be mended
    }
}

void HwManWindow::ShowStatus() {
    status_->setText(Q(logic_.Status()));
    status_->setCursorPosition(0); // a long status shows its beginning
}

void HwManWindow::OnAttributeChanged(const QString& name, const QString& value) {
    // Each edit in the control goes to the logic, which may store an adapter file path. ShowState
    // then refills the editor only if that caused a reload.
    logic_.AttributeChanged(U(name), U(value));
    ShowState();
}

void HwManWindow::TestCommand() {
    vr::ComPtr<IVrConnection> connection = logic_.TestConnection();
    // Nothing opens when the record made no object or the object is no connection.
    if (!connection) {
        return;
    }
    if (tester_) {
        tester_->close(); // one tester at a time: it waits for its pending read
    }
    // The tester has no parent, so it is a top-level window. tester_ is a QPointer, so it turns
    // null once the window deletes itself on close.
    tester_ = new TesterWindow(logic_.Name(), connection.Get());
    tester_->setAttribute(Qt::WA_DeleteOnClose);
    tester_->show();
}

void HwManWindow::FillEditor() {
    // The editor is refilled only after a new load of the record; the initial shownLoad_ of ~0u
    // makes the first call fill it.
    if (!editorMade_ || shownLoad_ == logic_.LoadCount()) {
        return;
    }
    shownLoad_ = logic_.LoadCount();
    // Cleared before anything can fail, so any early return or exception leaves SaveCommand not
    // reading the editor.
    editorShowsRecord_ = false;
    try {
        editor_.Clear();
        vr::ComPtr<IVrAttributeCollection> attributes = logic_.Attributes();
        if (!logic_.Object()) {
            return; // nothing made from the record: nothing of it to show
        }
        // A missing attribute collection and a failed Init both count as not shown, and the status
        // says so.
        editorShowsRecord_ =
            attributes && editor_.Init(attributes.Get(), nullptr, kNameColumnWidth, logic_.EditorOptions(),
                                       vr::ToUtf8(logic_.Setup()).c_str(), logic_.AttributeOptions());
        if (!editorShowsRecord_) {
            logic_.AttributesNotShown();
        }
    } catch (const _com_error&) {
        logic_.AttributesNotShown(); // the control's own error text is traced by the control
    }
}

void HwManWindow::ShowState() {
    // FillEditor comes first: its failure sets the status that ShowStatus puts on the line at the
    // end. Save and Remove need a loaded record; Test and the two attribute buttons need an object
    // made from it.
    FillEditor();
    name_->setCurrentText(Q(logic_.Name()));
    server_->setCurrentText(Q(logic_.Server()));
    resource_->setCurrentText(Q(logic_.Resource()));
    for (QComboBox* field : {server_, resource_}) {
        field->lineEdit()->setPalette(palette()); // what is stored is never red
    }
    bool loaded = logic_.RecordLoaded();
    bool made = logic_.Object() != nullptr;
    Button(tr("Save"))->setEnabled(loaded);
    Button(tr("Remove"))->setEnabled(loaded);
    Button(tr("Test"))->setEnabled(made);
    Button(tr("Retrieve Attributes"))->setEnabled(made);
    Button(tr("Store Attributes"))->setEnabled(made);
    ShowStatus();
}

} // namespace ostrel
