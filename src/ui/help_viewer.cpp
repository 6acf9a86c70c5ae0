#include "help_viewer.h"

#include "core/error.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane {

THelpViewer::THelpViewer(QWidget* owner) : QDialog(owner), Browser(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("ヘルプ"));
    Browser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(560, 520);
}

void THelpViewer::Open(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw TError(QStringLiteral("ヘルプファイル %1 が見つかりません。").arg(path).toStdString());
    Browser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    Browser->scrollToAnchor(QStringLiteral("contents"));
    show();
    raise();
    activateWindow();
}

QString THelpViewer::Source() const {
    return Browser->source().toLocalFile();
}

} // namespace tolvane
