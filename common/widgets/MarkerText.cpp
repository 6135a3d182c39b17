// The guard that lets typed text replace a marker text shown in a line edit.
#include "common/widgets/MarkerText.h"

#include "common/attrvalues/AttrValue.h"
#include "common/attrvalues/AttrValueComboModel.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// The event filter on one edit and, for the edit of an editable combo, on the combo, which has the keyboard
// focus and hands the keys on to its edit; owned by the edit.
class MarkerGuard : public QObject {
public:
    explicit MarkerGuard(QLineEdit* edit) : QObject(edit), edit_(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!vr::widgets::IsMarkerText(edit_->text().toStdString())) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched != edit_) {
                return false; // the combo's arrow opens its list
            }
            // A click places no cursor inside the marker: the first typed key replaces all of it.
            edit_->setFocus(Qt::MouseFocusReason);
            edit_->selectAll();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Tab &&
                static_cast<QKeyEvent*>(event)->key() != Qt::Key_Backtab) {
                edit_->selectAll(); // a cursor key may move out again; the next key selects anew
            }
            return false;
        case QEvent::InputMethod:
            edit_->selectAll();
            return false;
        case QEvent::Drop:
            edit_->clear(); // a drop inserts at the drop point, not over a selection
            return false;
        default:
            return false;
        }
    }

private:
    QLineEdit* edit_; // window thread; the guard's parent
};

} // namespace

namespace vr::widgets {

bool IsMarkerText(std::string_view text) {
    return text == CAttrValue::kUndefined || text == AttrValueComboModel::kDefault;
}

void ReplaceMarkerOnTyping(QLineEdit* edit) {
    if (!edit) {
        return;
    }
    auto* guard = new MarkerGuard(edit);
    edit->installEventFilter(guard);
    if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget())) {
        combo->installEventFilter(guard);
    }
}

} // namespace vr::widgets
