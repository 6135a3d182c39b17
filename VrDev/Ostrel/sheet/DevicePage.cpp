// The sheet's Device page: sequences and default values over DevicePageModel.
#include "VrDev/Ostrel/sheet/DevicePage.h"

#include "common/attrvalues/AttrValueEditorModel.h"
#include "common/widgets/AttrValueCombo.h"
#include "common/widgets/AttrValueEditor.h"
#include "platform/base/text.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Row options for the time-out row. The terminator's options differ from these only by
// NoStringEscCodes.
constexpr const char* kRowOptions = "ShowUndefined ShowNameAsStandardStatic DynamicallyStoreAttrValue "
                                    "MaxNumOfRecentValues=0 EditChangeDelay=0";
// The terminator's row shows its line ends escaped (the page's model does that), never decoded by the row.
constexpr const char* kTermStringOptions = "ShowUndefined ShowNameAsStandardStatic DynamicallyStoreAttrValue "
                                           "MaxNumOfRecentValues=0 EditChangeDelay=0 NoStringEscCodes";
// The same options plus NotEditable. The selector row's choices are the names MakeSelectorRow adds
// from the model.
constexpr const char* kSelectorOptions = "ShowUndefined NotEditable ShowNameAsStandardStatic "
                                         "DynamicallyStoreAttrValue MaxNumOfRecentValues=0 EditChangeDelay=0";

// Copies by the view's length, so the view need not end in a terminator.
QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Rich text is refused and lines do not wrap, so each shown line is one line of the sequence text,
// and the model's character spans fall on the same positions the cursor counts.
QTextEdit* SequenceEdit(QWidget* parent) {
    auto* edit = new QTextEdit(parent);
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    return edit;
}

} // namespace

// Gives the sheet the page behind its common SheetPage interface.
std::unique_ptr<SheetPage> MakeDevicePage(SheetContext& context) {
    return std::make_unique<DevicePage>(context);
}

// Builds the two sequence edits and the three default-value rows. The page owns timeout_ and
// termString_, and their rows edit them by reference, so each value must outlive its row. rows_ is
// created without a parent and is handed to its group box further down.
DevicePage::DevicePage(SheetContext& context)
    : SheetPage(context), model_(context), open_(SequenceEdit(this)), close_(SequenceEdit(this)),
      rows_(new QVBoxLayout), timeout_(std::make_unique<CRangeNumberValue>("Timeout", "", kTimeoutRange)),
      termString_(std::make_unique<CAttrValue>("Termination String", "")) {
    auto* sequences = new QGroupBox(QStringLiteral("Device Initialization Sequence"), this);
    auto* sequenceLayout = new QVBoxLayout(sequences);
    sequenceLayout->addWidget(new QLabel(QStringLiteral("Open Device Operation(s) :"), sequences));
    sequenceLayout->addWidget(open_);
    sequenceLayout->addWidget(new QLabel(QStringLiteral("Close Device Operation(s) :"), sequences));
    sequenceLayout->addWidget(close_);
    auto* defaults = new QGroupBox(QStringLiteral("Device Default Values"), this);
    defaults->setLayout(rows_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sequences, 1);
    layout->addWidget(defaults);

    // The places 0, 1 and 2 assume this order: the selector row first, then the time-out, then the
    // terminator.
    MakeSelectorRow();
    timeoutRow_ = MakeRow(*timeout_, kRowOptions, 1);
    termStringRow_ = MakeRow(*termString_, kTermStringOptions, 2);
    // Each time an edit gains focus, the filter puts the caret at the start of its text.
    open_->installEventFilter(this);
    close_->installEventFilter(this);
    connect(open_, &QTextEdit::textChanged, this,
            [this] { SequenceEdited(open_, DevicePageModel::Sequence::Open); });
    connect(close_, &QTextEdit::textChanged, this,
            [this] { SequenceEdited(close_, DevicePageModel::Sequence::Close); });
}

DevicePage::~DevicePage() = default;

QString DevicePage::Caption() const {
    return QStringLiteral("Device");
}

// Any name other than the time-out or terminator row names yields the selector row.
AttrValueEditor* DevicePage::Row(std::u16string_view name) const {
    return name == kTimeoutRow ? timeoutRow_ : name == kTermStringRow ? termStringRow_ : selectorRow_;
}

AttrValueEditor* DevicePage::MakeRow(CAttrValue& value, const char* options, int place) {
    auto* row = new AttrValueEditor(value, options, true, this);
    rows_->insertWidget(place, row);
    connect(row, &AttrValueEditor::attrValueChanged, this, &DevicePage::RowChanged);
    return row;
}

// Rebuilt on every Enter, so its choices follow the operations the file holds at that moment. When
// the model offers no names, the row has no choices.
void DevicePage::MakeSelectorRow() {
    auto selector = std::make_unique<CAttrValue>("Default Selector", "");
    std::vector<std::u16string> names;
    if (SUCCEEDED(model_.SelectorChoices(&names))) { // without a file there is nothing to offer
        for (const std::u16string& name : names) {
            selector->AddValue(vr::ToUtf8(name).c_str());
        }
    }
    delete selectorRow_; // the row goes before the value it edits
    selectorRow_ = nullptr;
    selector_ = std::move(selector);
    selectorRow_ = MakeRow(*selector_, kSelectorOptions, 0);
}

// Writes the stored text into the row's value and has the row show it again.
void DevicePage::ShowRow(AttrValueEditor* row, const std::u16string& text) {
    if (!row->Model().Refusal().empty()) {
        return; // the refused text stays to be mended: a save is refused while it shows
    }
    row->Model().Value().SetValueText(vr::ToUtf8(text).c_str());
    (void)row->Retrieve(); // a plain value's retrieval cannot fail
}

// Sequences are set again only when the model reports a change, so an unchanged text keeps its
// caret and colours.
void DevicePage::Enter() {
    // Another page may have renamed or removed an operation a sequence names: the texts show it now, so
    // that no keystroke writes back what is gone.
    for (auto [edit, sequence] : {std::pair{open_, DevicePageModel::Sequence::Open},
                                  std::pair{close_, DevicePageModel::Sequence::Close}}) {
        if (model_.SequenceChanged(sequence)) {
            ShowSequence(edit, sequence);
        }
    }
    DevicePageModel::Defaults defaults;
    if (HRESULT hr = model_.ReadDefaults(&defaults); FAILED(hr)) {
        return; // without a file there is nothing to show; the General page says so
    }
    // Rebuilding and filling the rows raises attrValueChanged. With showing_ set, RowChanged drops
    // those signals instead of writing the file's own values back into it.
    showing_ = true;
    MakeSelectorRow();
    ShowRow(selectorRow_, defaults.defaultSelector);
    ShowRow(termStringRow_, defaults.termString);
    ShowRow(timeoutRow_, defaults.timeout);
    showing_ = false;
}

// A newly shown file always replaces both texts, changed or not.
void DevicePage::FileShown() {
    for (auto [edit, sequence] : {std::pair{open_, DevicePageModel::Sequence::Open},
                                  std::pair{close_, DevicePageModel::Sequence::Close}}) {
        ShowSequence(edit, sequence);
    }
}

// On a read failure the error is shown, but the edit is still set from whatever text holds.
void DevicePage::ShowSequence(QTextEdit* edit, DevicePageModel::Sequence sequence) {
    std::u16string text;
    if (FAILED(model_.SequenceText(sequence, &text))) {
        Context().Error(u"The device's sequences could not be read from '" + Context().FileName() + u"'.");
    }
    // setPlainText raises textChanged. The guard keeps SequenceEdited from taking it as the
    // engineer's edit.
    showing_ = true;
    edit->setPlainText(ToQString(text));
    showing_ = false;
}

// The event is only observed and always passed on, so focus still arrives as usual.
bool DevicePage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == open_ || watched == close_) && event->type() == QEvent::FocusIn) {
        auto* edit = static_cast<QTextEdit*>(watched);
        edit->setTextCursor(QTextCursor(edit->document()));
    }
    return SheetPage::eventFilter(watched, event);
}

// Each change hands the whole text to the model, which stores the lines it knows. It returns in
// unknown the character spans of lines naming no operation. All text is reset to black, then those
// spans are turned red. For example, with "Reset\nIdentify\nIdentify ", only the last line is red
// and the file ends with "Identify".
void DevicePage::SequenceEdited(QTextEdit* edit, DevicePageModel::Sequence sequence) {
    if (showing_) {
        return;
    }
    std::vector<TextSpan> unknown;
    const HRESULT hr = model_.TakeSequenceText(sequence, edit->toPlainText().toStdU16String(), &unknown);
    showing_ = true; // colouring changes the text's formats, which is no edit
    QTextCursor all(edit->document());
    all.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    plain.setFontItalic(false);
    all.mergeCharFormat(plain);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    for (const TextSpan& span : unknown) {
        QTextCursor line(edit->document());
        line.setPosition(static_cast<int>(span.begin));
        line.setPosition(static_cast<int>(span.begin + span.length), QTextCursor::KeepAnchor);
        line.mergeCharFormat(red);
    }
    showing_ = false;
    // The error comes after the colouring, so the red lines still show while it is reported.
    if (FAILED(hr)) {
        Context().Error(u"The sequence could not be written into '" + Context().FileName() + u"'.");
    }
}

// The model's refusal text is preferred, so the engineer learns why a text was refused rather than
// only that the write failed.
void DevicePage::RowChanged(const QString& name, const QString& text) {
    if (showing_) {
        return;
    }
    if (FAILED(model_.SetDefault(name.toStdU16String(), text.toStdU16String()))) {
        Context().Error(!model_.RefusalText().empty()
                            ? model_.RefusalText()
                            : u"'" + name.toStdU16String() + u"' could not be written into '" +
                                  Context().FileName() + u"'.");
    }
}

} // namespace ostrel
