// The guard that lets arriving text replace a marker text shown in a line edit.
#include "common/widgets/MarkerText.h"

#include "common/attrvalues/AttrValue.h"
#include "common/attrvalues/AttrValueComboModel.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <optional>

namespace {

bool IsMarker(const QString& text) {
    return vr::widgets::IsMarkerText(text.toStdString());
}

// What took the place of before[from, to) in after, or nothing when after is not before with that part
// replaced.
std::optional<QString> Replacing(const QString& before, qsizetype from, qsizetype to, const QString& after) {
    qsizetype kept = before.size() - (to - from);
    if (after.size() < kept || !after.startsWith(QStringView(before).left(from)) ||
        !after.endsWith(QStringView(before).mid(to))) {
        return std::nullopt;
    }
    return after.mid(from, after.size() - kept);
}

// What was put before the cursor (at) in place of a part of before, the rest of before kept around it; the
// longest kept head is taken. Nothing when after does not end with a tail of before.
std::optional<QString> InsertedBefore(const QString& before, const QString& after, qsizetype at) {
    qsizetype tail = after.size() - at;
    if (tail > before.size() || !after.endsWith(QStringView(before).right(tail))) {
        return std::nullopt;
    }
    qsizetype limit = std::min(at, before.size() - tail);
    qsizetype head = 0;
    while (head < limit && after[head] == before[head]) {
        ++head;
    }
    return after.mid(head, at - head);
}

// The edit's validator: every change of its text passes here before the edit takes it and announces it.
class MarkerGuard : public QValidator {
    Q_OBJECT
public:
    explicit MarkerGuard(QLineEdit* edit) : QValidator(edit), edit_(edit), shown_(edit->text()) {
        inner_ = edit->validator();
        edit->setValidator(this);
        Remember();
        connect(edit, &QLineEdit::cursorPositionChanged, this, &MarkerGuard::Remember);
        connect(edit, &QLineEdit::selectionChanged, this, &MarkerGuard::Remember);
    }

    void SetSelectWhole() { selectWhole_ = true; }

    State validate(QString& input, int& pos) const override {
        // A user's change leaves undo steps; a text the program sets clears them.
        if (input != shown_ && edit_->isUndoAvailable() && IsMarker(shown_) && !IsMarker(input)) {
            Rewrite(input, pos);
        }
        State state = inner_ ? inner_->validate(input, pos) : Acceptable;
        if (state != Invalid) {
            shown_ = input; // an invalid text is taken back, and the one before stays shown
        }
        return state;
    }

    void fixup(QString& input) const override {
        if (inner_) {
            inner_->fixup(input);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::ContextMenu:
            KeepFirstInLine(); // before any text the event may bring
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            KeepFirstInLine();
            if (watched != edit_ || !SelectsWhole(static_cast<QMouseEvent*>(event)->button())) {
                return false; // the combo's arrow opens its list
            }
            // A click places no cursor inside: the first text that arrives replaces all of it.
            edit_->setFocus(Qt::MouseFocusReason);
            edit_->selectAll();
            return true;
        default:
            return false;
        }
    }

private:
    // The marker's part the change took away (its selection, or none at its cursor) and what came in its
    // place; a change of another shape (a deletion) is read at the cursor.
    void Rewrite(QString& input, int& pos) const {
        std::optional<QString> arrived = Replacing(shown_, from_, to_, input);
        qsizetype start = from_;
        if (!arrived) {
            arrived = InsertedBefore(shown_, input, pos);
            start = arrived ? pos - arrived->size() : 0;
        }
        if (arrived) {
            pos = static_cast<int>(std::clamp<qsizetype>(pos - start, 0, arrived->size()));
            input = *arrived;
        }
    }

    bool SelectsWhole(Qt::MouseButton button) const {
        if (IsMarker(edit_->text())) {
            return true;
        }
        return selectWhole_ && button == Qt::LeftButton && !edit_->text().isEmpty() &&
               (!edit_->hasFocus() || !edit_->isModified());
    }

    // The text's selection, or its cursor, as it stands between changes.
    void Remember() {
        from_ = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
        to_ = edit_->hasSelectedText() ? edit_->selectionEnd() : from_;
    }

    // A validator set on the edit after the guard is asked after it, before the user's input reaches it.
    void KeepFirstInLine() {
        if (edit_->validator() != this) {
            inner_ = edit_->validator();
            edit_->setValidator(this);
        }
    }

    QLineEdit* edit_;                  // window thread; the guard's parent
    QPointer<const QValidator> inner_; // window thread; the edit's own validator, or none
    mutable QString shown_;            // window thread; the text as the last validation left it
    qsizetype from_ = 0;               // window thread; selection start (or cursor) between changes
    qsizetype to_ = 0;                 // window thread; selection end (or cursor) between changes
    bool selectWhole_ = false;         // window thread; a click selects a held value whole
};

MarkerGuard* GuardOf(QLineEdit* edit) {
    return edit->findChild<MarkerGuard*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

namespace vr::widgets {

bool IsMarkerText(std::string_view text) {
    return text == CAttrValue::kUndefined || text == AttrValueComboModel::kDefault;
}

void ReplaceMarkerOnTyping(QLineEdit* edit) {
    if (!edit || GuardOf(edit)) {
        return;
    }
    auto* guard = new MarkerGuard(edit);
    edit->installEventFilter(guard);
    if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget())) {
        combo->installEventFilter(guard); // keys reach the combo first, which hands them on
    }
}

void SelectWholeOnClick(QLineEdit* edit) {
    ReplaceMarkerOnTyping(edit);
    if (MarkerGuard* guard = edit ? GuardOf(edit) : nullptr) {
        guard->SetSelectWhole();
    }
}

} // namespace vr::widgets

#include "MarkerText.moc"
