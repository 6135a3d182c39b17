// The attribute-value editor combo on Qt.
#include "common/widgets/AttrValueCombo.h"

#include "common/attrvalues/AttrValue.h"
#include "common/attrvalues/AttrValueEditorModel.h"
#include "common/widgets/MarkerText.h"
#include "platform/ui/modal.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace {

// Grey draws marker text and text still waiting for its delayed check; red draws text the check
// refuses.
const QColor kGrey(120, 120, 120);
const QColor kRed(255, 0, 0);

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The Qt file dialog filter of "csf Files (*.csf)|*.csf||".
QString QtFilter(const std::string& filter) {
    std::string first = filter.substr(0, filter.find('|'));
    return FromUtf8(first);
}

} // namespace

AttrValueCombo::AttrValueCombo(AttrValueEditorModel& row, QWidget* parent)
    : QComboBox(parent), row_(row), timer_(new QTimer(this)) {
    const AttrValueComboOptions& options = row_.Combo().Options();
    setEditable(!options.notEditable);
    if (isEditable()) {
        setCompleter(nullptr);                // no inline completion: only the value's check completes
        setInsertPolicy(QComboBox::NoInsert); // the list is the model's
    }
    setMaxVisibleItems(10);
    if (!options.tips.empty()) {
        setToolTip(FromUtf8(options.tips));
    }
    // The list is filled before the initial value is set, so a list that cannot be typed into
    // finds that value among its items.
    RefreshList();
    if (std::string initial = row_.Combo().InitialSelection(); !initial.empty()) {
        SetValue(initial);
    }
    if (QLineEdit* edit = lineEdit()) {
        // Keys go to the line edit, not to the combo, so this filter is what records whether the
        // last key deleted.
        edit->installEventFilter(this);
        vr::widgets::ReplaceMarkerOnTyping(edit);
        connect(edit, &QLineEdit::textEdited, this, &AttrValueCombo::TextEdited);
    }
    // An item chosen from the list is checked like typed text.
    connect(this, &QComboBox::textActivated, this, &AttrValueCombo::TextEdited);
    // Only a tick the model answers true for checks the pending text.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (row_.Combo().TimerTick()) {
            CheckNow(row_.Combo().PendingText());
        }
    });
    timer_->start(AttrValueComboModel::kTimerMs);
}

void AttrValueCombo::RefreshList(ShownText shownText) {
    QString shown = currentText();
    QLineEdit* edit = lineEdit();
    // Text, cursor and selection are saved because clear and addItem change what the edit shows.
    int cursor = edit ? edit->cursorPosition() : 0;
    // The anchor is the selection's other end: with 2 to 5 selected and the cursor at 5 it is 2,
    // giving setSelection(2, 3); with the cursor at 2 it is 5, and setSelection(5, -3) leaves the
    // cursor at 2.
    int anchor = edit && edit->hasSelectedText()
                     ? (edit->selectionStart() == cursor ? edit->selectionEnd() : edit->selectionStart())
                     : cursor;
    bool typed = edit && edit->isModified();
    // Set so that TextEdited ignores any text change the refill causes.
    showing_ = true;
    clear();
    for (const std::string& entry : row_.Combo().List()) {
        addItem(FromUtf8(entry));
    }
    if (edit) {
        setEditText(shown);
        edit->setSelection(anchor, cursor - anchor); // the next key goes where the last one went
        // The modified flag survives only while typing; a kept value counts as unmodified.
        edit->setModified(typed && shownText == ShownText::Typing);
    } else {
        // findText gives -1 when the text is not in the new list, leaving no item selected.
        setCurrentIndex(findText(shown));
    }
    showing_ = false;
}

void AttrValueCombo::SelectWholeOnClick() {
    vr::widgets::SelectWholeOnClick(lineEdit());
}

void AttrValueCombo::SetValue(const std::string& text) {
    row_.EndEdit(); // the value is shown anew
    // Compared at the end, so a change is announced only when the shown text differs.
    std::string before = row_.Combo().CurrentText();
    std::string shown = row_.Combo().ShowValue(text);
    if (!isEditable()) {
        RefreshList(); // the model may have put the text into the list
        setCurrentIndex(findText(FromUtf8(shown)));
    } else if (currentText() == FromUtf8(shown)) {
        lineEdit()->setModified(false); // shown by the program, as setEditText would leave it
    } else {
        showing_ = true;
        setEditText(FromUtf8(shown));
        showing_ = false;
    }
    // Marker text is drawn grey, any other text in the default colour.
    ShowColour(vr::widgets::IsMarkerText(shown) ? kGrey : QColor());
    ShowRefusal();
    if (shown != before) {
        Announce();
    }
}

void AttrValueCombo::Announce() {
    if (notices_) {
        Q_EMIT changeNotice(QString::fromUtf8(row_.Value().GetNameText()),
                            FromUtf8(row_.Combo().CurrentText()));
    }
}

void AttrValueCombo::TextEdited(const QString& text) {
    if (showing_) {
        return;
    }
    std::string typed = text.toStdString();
    if (row_.Combo().EditChanged(typed)) {
        CheckNow(typed);
    } else {
        ShowColour(kGrey); // waits for the delay
    }
}

void AttrValueCombo::CheckNow(const std::string& text) {
    AttrValueComboModel::Check check =
        row_.Combo().CheckText(row_.Value(), text, lastKeyDeleted_, row_.Flags().dynamicallyStoreAttrValue);
    ShowColour(check.colour == TextColour::Red ? kRed : check.colour == TextColour::Grey ? kGrey : QColor());
    if (!check.completion.empty() && isEditable()) {
        showing_ = true;
        setEditText(FromUtf8(check.completion));
        QString typed = FromUtf8(text);
        // Selects the completed tail so the next key replaces it: typed "ab" completed to "abcd"
        // selects 2 units from position 2.
        lineEdit()->setSelection(typed.size(), FromUtf8(check.completion).size() - typed.size());
        showing_ = false;
    }
    ShowRefusal();
    Announce();
    // A text to be stored at once asks for a store; a refused one, in a row that stores as it is
    // typed, asks for the last valid value back.
    if (check.storeNow) {
        Q_EMIT storeRequested();
    } else if (check.refused && row_.Flags().dynamicallyStoreAttrValue) {
        Q_EMIT restoreRequested();
    }
}

QString AttrValueCombo::Settle() {
    if (row_.Combo().Waiting()) {
        lastKeyDeleted_ = true; // nothing is completed: the text is taken as it stands
        CheckNow(row_.Combo().PendingText());
    }
    return QString::fromStdString(row_.Refusal());
}

void AttrValueCombo::ShowRefusal() {
    std::string refusal = row_.Refusal();
    setToolTip(FromUtf8(refusal.empty() ? row_.Combo().Options().tips : refusal));
}

void AttrValueCombo::focusOutEvent(QFocusEvent* event) {
    // Opening the list's popup also takes the focus, and must not end the edit.
    if (event->reason() != Qt::PopupFocusReason) {
        row_.EndEdit();
    }
    QComboBox::focusOutEvent(event);
}

void AttrValueCombo::TakeTypedText() {
    std::string shown = currentText().toStdString();
    // Checked with the last key taken as a delete, so nothing is completed, and with storing off;
    // the result is dropped, so no colour, tip or signal changes.
    if (isEditable() && shown != row_.Combo().CurrentText()) {
        (void)row_.Combo().CheckText(row_.Value(), shown, true, false);
    }
}

void AttrValueCombo::ShowColour(const QColor& colour) {
    QWidget* target = lineEdit() ? static_cast<QWidget*>(lineEdit()) : this;
    QPalette palette = target->palette();
    // An invalid colour restores the default from a fresh palette.
    palette.setColor(QPalette::Text, colour.isValid() ? colour : QPalette().color(QPalette::Text));
    // A list that cannot be typed into draws its text as a button's.
    palette.setColor(QPalette::ButtonText,
                     colour.isValid() ? colour : QPalette().color(QPalette::ButtonText));
    target->setPalette(palette);
}

QColor AttrValueCombo::TextColour() const {
    const QWidget* target = lineEdit() ? static_cast<const QWidget*>(lineEdit()) : this;
    return target->palette().color(QPalette::Text);
}

bool AttrValueCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        // Any other key clears the flag, so only text just shortened by Backspace or Delete is
        // checked without completion.
        lastKeyDeleted_ = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    }
    return QComboBox::eventFilter(watched, event);
}

void AttrValueCombo::keyPressEvent(QKeyEvent* event) {
    lastKeyDeleted_ = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    QComboBox::keyPressEvent(event);
}

void AttrValueCombo::contextMenuEvent(QContextMenuEvent* event) {
    // Only file-path rows replace the standard menu with a Browse entry.
    if (!row_.Combo().Options().filePath) {
        QComboBox::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("&Browse File ..."), this, &AttrValueCombo::BrowseFile);
    menu.exec(event->globalPos());
}

void AttrValueCombo::BrowseFile() {
    QFileDialog dialog(this, QString(), FromUtf8(row_.Combo().BrowseInitialName()),
                       QtFilter(row_.Combo().BrowseFilter()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (vr::ui::ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        std::string chosen = dialog.selectedFiles().front().toStdString();
        // SetValue shows and announces the chosen path; CheckNow then checks it and may ask for a
        // store.
        SetValue(chosen);
        CheckNow(chosen);
    }
}
