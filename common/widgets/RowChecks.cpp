// The check of a window's editor rows before it saves.
#include "common/widgets/RowChecks.h"

#include <QComboBox>
#include <QMetaObject>

namespace vr::widgets {

// Each QComboBox under the window is asked through Qt's meta-object by method name, so any class
// with an invokable Settle() returning QString counts. An empty refusal, or a call that fails,
// adds nothing to the list.
QStringList SettleRows(const QWidget* window) {
    QStringList refusals;
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        QString refusal;
        if (combo->metaObject()->indexOfMethod("Settle()") >= 0 &&
            QMetaObject::invokeMethod(combo, "Settle", Qt::DirectConnection,
                                      Q_RETURN_ARG(QString, refusal)) &&
            !refusal.isEmpty()) {
            refusals.push_back(refusal);
        }
    }
    return refusals;
}

} // namespace vr::widgets
