// Ending the boxes a closing window leaves up.
#include "common/widgets/OpenBoxes.h"

#include "common/trace/Trace.h"

#include <QApplication>
#include <QDialog>

#include <string>

namespace vr::widgets {

void EndOpenBoxes(const QWidget* closing) {
    QDialog* ended = nullptr;
    while (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (box == closing || box == ended || !box->isVisible()) {
            return; // the window itself, a box ended already (its loop not yet left), or one that stays up
        }
        std::u16string title = box->windowTitle().toStdU16String();
        SetTraceSite();
        TraceInfo(u"The close ends the open box '%s'.", title.c_str());
        box->reject();
        ended = box;
    }
}

} // namespace vr::widgets
