// The sheet's General page on Qt.
#include "VrDev/Ostrel/sheet/GeneralPage.h"

#include "platform/ui/modal.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace ostrel {

namespace {

// Passes the length explicitly, so the text needs no terminator and any embedded null is kept.
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of Q: copies the QString's UTF-16 units one for one, with the length taken from
// QString::size.
std::u16string U(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

} // namespace

// Every widget is made with this page as parent, so Qt owns and deletes them together with the
// page.
GeneralPage::GeneralPage(SheetContext& context, std::function<void()> fileChosen)
    : SheetPage(context), model_(context), fileChosen_(std::move(fileChosen)), path_(new QLineEdit(this)),
      browse_(new QPushButton(QStringLiteral("..."), this)), connection_(new QComboBox(this)) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Device Adapter File:"), this), 0, 0, 1, 2);
    path_->setReadOnly(true);
    layout->addWidget(path_, 1, 0);
    layout->addWidget(browse_, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Device Connection:"), this), 2, 0, 1, 2);
    layout->addWidget(connection_, 3, 0, 1, 2);
    // The empty stretched row under the combo box holds the label and field rows together at the
    // top of the page.
    layout->setRowStretch(4, 1);
    connect(browse_, &QPushButton::clicked, this, [this] { BrowseCommand(); });
    // The HRESULT is dropped because a failed connection already shows its box through the
    // context.
    connect(connection_, &QComboBox::activated, this,
            [this](int index) { (void)model_.ConnectionChanged(U(connection_->itemText(index))); }); // boxed
    FillConnections();
    // The tip is set here too, because FileShown runs only once a file is chosen.
    browse_->setToolTip(Q(model_.BrowseTip()));
}

QString GeneralPage::Caption() const {
    return QStringLiteral("General");
}

// False keeps the General page shown; CanLeave has already shown a box naming the missing file or
// connection.
bool GeneralPage::Leave() {
    return model_.CanLeave();
}

void GeneralPage::FileShown() {
    path_->setText(Q(model_.PathText()));
    browse_->setEnabled(model_.CanBrowse());
    browse_->setToolTip(Q(model_.BrowseTip())); // shown on the disabled button too
}

void GeneralPage::FillConnections() {
    std::vector<std::u16string> names = model_.ConnectionNames();
    // The sort compares UTF-16 code units, so upper case comes before lower case: "Zeta" lands
    // before "alpha".
    std::sort(names.begin(), names.end()); // the list is sorted, as the engineer looks names up
    for (const std::u16string& name : names) {
        connection_->addItem(Q(name));
    }
    // With no current item, a connection is chosen only when the engineer activates an entry.
    connection_->setCurrentIndex(-1); // no connection until the engineer chooses one
}

void GeneralPage::BrowseCommand() {
    if (!model_.CanBrowse()) {
        browse_->setEnabled(false);
        return;
    }
    QFileDialog dialog(this, QString(), Q(GeneralPageModel::AdapterFolder()),
                       QStringLiteral("Device Adapter Files (*.daf)"));
    dialog.setDefaultSuffix(QStringLiteral("daf"));
    // AnyFile lets the dialog accept a name that does not exist yet; Browse then creates that file
    // from the blank template.
    dialog.setFileMode(QFileDialog::AnyFile); // a new name is made from the blank template
    if (vr::ui::ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    ChooseFile(dialog.selectedFiles().front());
}

void GeneralPage::ChooseFile(const QString& path) {
    BrowseResult result = model_.Browse(U(path));
    if (result == BrowseResult::kChosen && fileChosen_) {
        fileChosen_();
    }
    // This runs for every result: after kNotValid the context holds no file, so the path empties
    // and the button stays enabled; after kAlreadyChosen the button goes disabled.
    FileShown(); // a file that failed leaves the path empty and the button usable
}

} // namespace ostrel
