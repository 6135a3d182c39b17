// A form row that edits an attribute value on Qt.
#include "common/widgets/AttrValueEditor.h"

#include "common/attrvalues/AttrValue.h"
#include "common/attrvalues/AttrValueEditorModel.h"
#include "common/widgets/AttrValueCombo.h"
#include "platform/base/text.h"
#include "platform/ui/message_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

// The row makes and owns its model here; model_ points into ownedModel_ and must be set before
// Build, which reads every part of the row through model_.
AttrValueEditor::AttrValueEditor(CAttrValue& value, const std::string& rowOptions, bool notify,
                                 QWidget* parent)
    : QWidget(parent), ownedModel_(std::make_unique<AttrValueEditorModel>(value, rowOptions)),
      model_(ownedModel_.get()), notify_(notify) {
    Build();
}

// ownedModel_ stays empty, so the caller keeps the model, and the destructor frees only the combo.
AttrValueEditor::AttrValueEditor(AttrValueEditorModel& model, bool notify, QWidget* parent)
    : QWidget(parent), model_(&model), notify_(notify) {
    Build();
}

void AttrValueEditor::Build() {
    CAttrValue& value = model_->Value();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MakeLabel();
    // MakeLabel sets exactly one of nameChoices_ and label_: the name list when the value has
    // choices, else the label.
    layout->addWidget(nameChoices_ ? static_cast<QWidget*>(nameChoices_) : label_);
    combo_ = new AttrValueCombo(*model_, this);
    combo_->SetValue(value.GetValueText());
    // Stretch factor 1 gives the combo all the spare width of the row, and the label or name list
    // keeps its own size.
    layout->addWidget(combo_, 1);
    // A store the combo asks for while typing ends in Stored, as Store does: a failure opens a
    // message box, and a success refreshes the list and may announce the text.
    connect(combo_, &AttrValueCombo::storeRequested, this, [this] {
        AttrValueEditorModel::Outcome outcome = model_->StoreTyped();
        (void)Stored(outcome.hr, outcome.errorText, model_->Combo().CurrentText()); // a failure is shown
    });
    connect(combo_, &AttrValueCombo::restoreRequested, this, &AttrValueEditor::RestoreBase);
    // Announced from now on: the value shown at creation is no change.
    combo_->SetChangeNotices(notify_);
    // The combo's notice is passed on as the row's own signal, unchanged.
    connect(combo_, &AttrValueCombo::changeNotice, this, &AttrValueEditor::valueTextChanged);
}

AttrValueEditor::~AttrValueEditor() {
    // Members are destroyed before the QWidget base deletes its children, so without this the
    // combo would outlive ownedModel_; nulling combo_ keeps the base cleanup from reaching it
    // again.
    delete combo_; // before the model it views
    combo_ = nullptr;
}

void AttrValueEditor::MakeLabel() {
    CAttrValue& value = model_->Value();
    if (value.GetChoiceCount() == 0) {
        label_ = new QLabel(QString::fromStdString(model_->LabelText()), this);
        label_->setTextFormat(Qt::PlainText);
        // Without showNameAsStandardStatic the name is drawn centred in a sunken panel.
        if (!model_->Flags().showNameAsStandardStatic) {
            label_->setAlignment(Qt::AlignCenter);
            label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        return;
    }
    nameChoices_ = new QComboBox(this);
    for (int index = 0; index < value.GetChoiceCount(); ++index) {
        nameChoices_->addItem(QString::fromStdString(value.GetChoiceAt(index)));
    }
    // findText gives -1 when the value's current name is not among the choices, which leaves the
    // list with no current item.
    nameChoices_->setCurrentIndex(nameChoices_->findText(QString::fromUtf8(value.GetNameText())));
    // textActivated comes only from a user's pick, not from setCurrentIndex.
    connect(nameChoices_, &QComboBox::textActivated, this, &AttrValueEditor::NameChosen);
}

void AttrValueEditor::NameChosen(const QString& name) {
    model_->ChooseName(name.toStdString());
    // A new name has its own value text, so the combo is loaded anew.
    combo_->SetValue(model_->Value().GetValueText());
}

HRESULT AttrValueEditor::Retrieve() {
    std::string shown;
    AttrValueEditorModel::Outcome outcome = model_->Retrieve(&shown);
    if (FAILED(outcome.hr)) {
        ShowFailure(outcome.errorText);
        return outcome.hr;
    }
    // The combo is reloaded only after a successful retrieve; after a failure it keeps what it
    // showed.
    combo_->SetValue(model_->Value().GetValueText());
    return outcome.hr;
}

HRESULT AttrValueEditor::Store() {
    // The typed text is taken before the model stores, so the store works on the combo's current
    // text.
    combo_->TakeTypedText();
    AttrValueEditorModel::Outcome outcome = model_->Store();
    return Stored(outcome.hr, outcome.errorText, model_->Combo().CurrentText());
}

HRESULT AttrValueEditor::Stored(HRESULT hr, const std::string& errorText, const std::string& text) {
    if (FAILED(hr)) {
        ShowFailure(errorText);
        return hr;
    }
    combo_->RefreshList(AttrValueCombo::ShownText::Typing); // a row that stores while typing goes on
    // attrValueChanged is sent only when the owner asked for notices at construction.
    if (notify_) {
        Q_EMIT attrValueChanged(QString::fromUtf8(model_->Value().GetNameText()),
                                QString::fromStdString(text));
    }
    return hr;
}

void AttrValueEditor::RestoreBase() {
    AttrValueEditorModel::Outcome outcome;
    if (!model_->RestoreBase(&outcome)) {
        return; // the edit stored nothing: the value is the one it had
    }
    if (FAILED(outcome.hr)) {
        ShowFailure(outcome.errorText);
    } else if (notify_) {
        Q_EMIT attrValueChanged(QString::fromUtf8(model_->Value().GetNameText()),
                                QString::fromUtf8(model_->Value().GetValueText()));
    }
}

HRESULT AttrValueEditor::Type(const std::string& text) {
    // A combo with a fixed list keeps its shown item; the model is still given the text.
    if (combo_->isEditable()) {
        combo_->SetValue(text); // shown in the colour of a given value: no edit of the user's to check
    }
    AttrValueEditorModel::Outcome outcome = model_->Type(text);
    if (FAILED(outcome.hr)) {
        ShowFailure(outcome.errorText);
    }
    return outcome.hr;
}

void AttrValueEditor::ShowFailure(const std::string& text) {
    // The message box belongs to the row's parent when there is one, else to the row.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    (void)vr::ui::MessageBox(owner, vr::FromUtf8(text), u"Error", MB_OK | MB_ICONERROR);
}
