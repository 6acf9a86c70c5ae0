#include "about_box.h"

#include "core/texts.h"
#include "text/qt_text.h"

#include <QMessageBox>

namespace tolvane {

QMessageBox* ShowAboutBox(QWidget* owner) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("バージョン情報"), Text(TText::AboutText),
                                QMessageBox::Ok, owner);
    box->setInformativeText(QString());
    box->setIconPixmap(QPixmap());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->open();
    return box;
}

} // namespace tolvane
