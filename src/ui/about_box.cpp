#include "about_box.h"

#include "core/texts.h"

#include <QMessageBox>

namespace tolvane {

QMessageBox* ShowAboutBox(QWidget* owner) {
    const std::string_view text = Utf8(TText::AboutText);
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("バージョン情報"),
                                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                QMessageBox::Ok, owner);
    box->setInformativeText(QString());
    box->setIconPixmap(QPixmap());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->open();
    return box;
}

} // namespace tolvane
