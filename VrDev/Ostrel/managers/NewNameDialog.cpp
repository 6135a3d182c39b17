// The new-name dialog on Qt.
#include "VrDev/Ostrel/managers/NewNameDialog.h"

#include "VrDev/Ostrel/managers/HwManager.h"
#include "platform/ui/modal.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Passes the length explicitly, so exactly text.size() UTF-16 code units are copied and no
// terminating null is needed.
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The label and the line edit get the dialog as parent, so Qt deletes them with it; the layout
// created with this also takes ownership of the button box.
NewNameDialog::NewNameDialog(const std::u16string& kind, const std::u16string& initialName, QWidget* parent,
                             NameQuestion question)
    : QDialog(parent), prompt_(new QLabel(Q(NewNamePrompt(kind)), this)),
      edit_(new QLineEdit(Q(initialName), this)) {
    setWindowTitle(Q(NewNameCaption(kind, question)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    // The proposed name is selected and focused, so the first keystroke replaces it instead of
    // appending to it.
    edit_->selectAll();
    edit_->setFocus();
}

std::u16string NewNameDialog::Name() const {
    QString text = edit_->text();
    // A QString's size counts UTF-16 code units, matching char16_t, so surrogate pairs survive; an
    // empty field gives an empty name.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

bool AskNewName(const std::u16string& kind, const std::u16string& initialName, QWidget* parent,
                std::u16string* name, NameQuestion question) {
    NewNameDialog dialog(kind, initialName, parent, question);
    // Cancel or closing the window leaves *name untouched.
    if (vr::ui::ExecModal(dialog) != QDialog::Accepted) {
        return false;
    }
    *name = dialog.Name();
    return true;
}

} // namespace ostrel
