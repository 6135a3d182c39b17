// The panel objects' small windows: coloured edits, statics and the script edit.
#include "PanelWidgets.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

namespace {

// Builds the QString from the view's length rather than a terminating null, so a view cut from a
// longer string converts only its own characters.
QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The filter of PressOnEnter; a child of its edit.
class EnterPresses : public QObject {
public:
    // The edit as parent deletes the filter with the edit; the button is held only weakly.
    EnterPresses(QLineEdit* edit, QAbstractButton* button) : QObject(edit), button_(button) {}

protected:
    // Other events go on to the base filter, and keys other than Enter return false so the edit
    // handles them. Enter is swallowed even when the button is disabled or gone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        // The cast is sound only because the event type was checked just above.
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) {
            return false;
        }
        if (button_ && button_->isEnabled()) {
            button_->click();
        }
        return true; // a disabled button takes no Enter, and neither does the dialog's default
    }

private:
    QPointer<QAbstractButton> button_; // window thread; a sibling of the edit, null once deleted
};

} // namespace

// Only a QLineEdit gets the filter; a QPlainTextEdit or null is left alone. If it is called twice,
// the later filter runs first and returns true, so one Enter still clicks once.
void PressOnEnter(QWidget* edit, QAbstractButton* button) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->installEventFilter(new EnterPresses(line, button));
    }
}

QWidget* MakePanelEdit(QWidget* parent, bool multiLine, bool readOnly) {
    QWidget* edit = nullptr;
    if (multiLine) {
        auto* lines = new QPlainTextEdit(parent);
        lines->setReadOnly(readOnly);
        edit = lines;
    } else {
        auto* line = new QLineEdit(parent);
        line->setReadOnly(readOnly);
        line->setAlignment(Qt::AlignRight);
        edit = line;
    }
    // The edited copy replaces the whole palette, so Base and Text are white and black whatever
    // the style or read-only state.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
    return edit;
}

void SetPanelEditText(QWidget* edit, std::u16string_view text) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(Q(text));
    } else if (auto* lines = qobject_cast<QPlainTextEdit*>(edit)) {
        lines->setPlainText(Q(text));
    }
}

// Null or any other widget gives an empty string, since qobject_cast returns null for both.
std::u16string PanelEditText(const QWidget* edit) {
    if (auto* line = qobject_cast<const QLineEdit*>(edit)) {
        return line->text().toStdU16String();
    }
    if (auto* lines = qobject_cast<const QPlainTextEdit*>(edit)) {
        return lines->toPlainText().toStdU16String();
    }
    return {};
}

// The previous Text colour is returned so the caller can restore it later; a null edit returns an
// invalid colour.
QColor SetPanelEditColor(QWidget* edit, const QColor& color) {
    if (!edit) {
        return {};
    }
    QPalette palette = edit->palette();
    QColor previous = palette.color(QPalette::Text);
    palette.setColor(QPalette::Text, color);
    edit->setPalette(palette);
    return previous;
}

QColor PanelEditColor(const QWidget* edit) {
    return edit ? edit->palette().color(QPalette::Text) : QColor();
}

QLabel* MakePanelStatic(QWidget* parent, std::u16string_view text, const QFont& font) {
    auto* label = new QLabel(parent);
    // With plain text, characters such as '&' or '<' show literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(Q(text));
    label->setFont(font);
    // A child made after its parent is shown stays hidden until it is shown itself.
    label->show();
    return label;
}

ScriptEdit::ScriptEdit(QWidget* parent) : QPlainTextEdit(parent) {
    // Without this, Tab would move the focus and never reach keyPressEvent.
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void ScriptEdit::keyPressEvent(QKeyEvent* event) {
    // Only an unmodified Tab is taken; Shift+Tab and Ctrl+Tab go to the base class. A single
    // insertText call makes one undo step.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        textCursor().insertText(QStringLiteral("    "));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
