#include "help_viewer.h"

#include "core/error.h"
#include "text/qt_text.h"

#include <QFileInfo>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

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
        throw TError(Utf8With(TText::HelpFileMissing, path.toStdString()));
    Browser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    Browser->scrollToAnchor(QStringLiteral("contents"));
    if (!isVisible())
        PlaceBesideOwner();
    show();
    raise();
    activateWindow();
}

// Left alone, a window manager centres the viewer on its owner, which can push the title
// bar off the top of the screen; place it below the owner's top-left corner, on screen.
void THelpViewer::PlaceBesideOwner() {
    QWidget* owner = parentWidget();
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return;
    constexpr int kDecoration = 48; // room for a title bar and frame the window does not have yet
    const QRect area = screen->availableGeometry();
    resize(std::min(width(), area.width() - kDecoration), std::min(height(), area.height() - kDecoration));
    QPoint place = owner && owner->isVisible() ? owner->frameGeometry().topLeft() + QPoint(32, 32)
                                               : area.center() - rect().center();
    place.setX(
        std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - width() - kDecoration)));
    place.setY(
        std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - height() - kDecoration)));
    move(place);
}

QString THelpViewer::Source() const {
    return Browser->source().toLocalFile();
}

} // namespace tolvane
