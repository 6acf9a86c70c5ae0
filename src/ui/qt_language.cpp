#include "ui/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace tolvane {

bool UseJapaneseQtTexts() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QString DialogTitle(const QString& caption) {
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)"));
    QString title = caption;
    title.remove(accelerator);
    title.remove(u'&');
    while (title.endsWith(u'.') || title.endsWith(u'…'))
        title.chop(1);
    return title.trimmed();
}

} // namespace tolvane
