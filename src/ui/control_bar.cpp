#include "control_bar.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kDetachDistance = 12; // how far off the strip a grip must be dragged to float

void DrawGrip(QWidget* widget, QPainter& painter, const QRect& rect) {
    QStyleOption option;
    option.initFrom(widget);
    option.rect = rect;
    option.state |= QStyle::State_Horizontal;
    widget->style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, widget);
}

} // namespace

TControlBar::TControlBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    setMouseTracking(true);
}

TControlBar::~TControlBar() {
    // A floating toolbar goes with its tool window. Taking it back into the strip here would
    // reparent it into a main window that is already being taken down.
    for (TBand& band : Bands)
        delete band.Window;
}

TControlBar::TBand* TControlBar::Find(const QToolBar* bar) {
    for (TBand& band : Bands)
        if (band.Bar == bar)
            return &band;
    return nullptr;
}

const TControlBar::TBand* TControlBar::Find(const QToolBar* bar) const {
    for (const TBand& band : Bands)
        if (band.Bar == bar)
            return &band;
    return nullptr;
}

void TControlBar::AddToolBar(QToolBar* bar, const QRect& rect) {
    if (!Find(bar))
        Bands.push_back({bar, nullptr, rect});
    Dock(bar, rect);
}

void TControlBar::Dock(QToolBar* bar, const QRect& rect) {
    TBand* band = Find(bar);
    if (!band)
        return;
    if (band->Window) {
        TToolWindow* window = band->Window;
        band->Window = nullptr;
        bar->setParent(this);
        window->hide();
        window->deleteLater();
    } else if (bar->parentWidget() != this) {
        bar->setParent(this);
    }
    bar->setGeometry(rect);
    bar->show();
    band->LastDocked = rect;
    Arrange(bar);
}

void TControlBar::Float(QToolBar* bar, const QRect& screenRect) {
    TBand* band = Find(bar);
    if (!band)
        return;
    if (!band->Window) {
        band->Window = new TToolWindow(this, bar, window());
        bar->setParent(band->Window);
        Arrange();
    }
    bar->setGeometry(kGripWidth - 2, 0, screenRect.width(), screenRect.height());
    bar->show();
    band->Window->setFixedSize(kGripWidth - 2 + screenRect.width(), screenRect.height());
    band->Window->move(screenRect.topLeft());
    if (FloatingVisible)
        band->Window->show();
    emit ToolBarsMoved();
}

bool TControlBar::IsFloating(const QToolBar* bar) const {
    const TBand* band = Find(bar);
    return band && band->Window;
}

QRect TControlBar::ToolBarRect(const QToolBar* bar) const {
    const TBand* band = Find(bar);
    if (band && band->Window)
        return QRect(band->Window->pos(), bar->size());
    return bar->geometry();
}

int TControlBar::NaturalWidth(QToolBar* bar) {
    int width = 0;
    int items = 0;
    for (QAction* action : bar->actions())
        if (action->isVisible())
            if (QWidget* widget = bar->widgetForAction(action)) {
                width += widget->sizeHint().width();
                ++items;
            }
    const QLayout* layout = bar->layout();
    if (!layout)
        return width;
    const QMargins margins = layout->contentsMargins();
    return width + std::max(0, items - 1) * std::max(0, layout->spacing()) + margins.left() + margins.right();
}

void TControlBar::SetFloatingVisible(bool visible) {
    FloatingVisible = visible;
    for (TBand& band : Bands)
        if (band.Window)
            band.Window->setVisible(visible);
}

void TControlBar::Arrange(QToolBar* keep) {
    std::vector<QToolBar*> docked;
    for (const TBand& band : Bands)
        if (!band.Window)
            docked.push_back(band.Bar);
    // The toolbar just placed keeps its place; the others make room for it.
    std::stable_sort(docked.begin(), docked.end(), [keep](QToolBar* a, QToolBar* b) {
        if (a->x() != b->x())
            return a->x() < b->x();
        return a == keep && b != keep;
    });
    int bottom = 0;
    std::vector<QRect> placed;
    for (QToolBar* bar : docked) {
        QRect rect = bar->geometry();
        rect.moveLeft(std::max(rect.left(), kGripWidth));
        for (const QRect& other : placed)
            if (rect.top() < other.bottom() + 1 && other.top() < rect.bottom() + 1 &&
                rect.left() < other.right() + 1 + kGripWidth)
                rect.moveLeft(other.right() + 1 + kGripWidth);
        rect.moveTop(std::max(rect.top(), 0));
        if (rect != bar->geometry())
            bar->setGeometry(rect);
        placed.push_back(rect);
        bottom = std::max(bottom, rect.bottom() + 1);
    }
    setFixedHeight(docked.empty() ? 0 : bottom + kBottomMargin);
    update();
    emit ToolBarsMoved();
}

TControlBar::TBand* TControlBar::BandAtGrip(const QPoint& pos) {
    for (TBand& band : Bands) {
        if (band.Window)
            continue;
        const QRect bar = band.Bar->geometry();
        if (QRect(bar.left() - kGripWidth, bar.top(), kGripWidth, bar.height()).contains(pos))
            return &band;
    }
    return nullptr;
}

bool TControlBar::IsOverStrip(const QPoint& globalPos) const {
    return isVisible() && height() > 0 && rect().contains(mapFromGlobal(globalPos));
}

void TControlBar::DockAtScreenPoint(QToolBar* bar, const QPoint& globalPos) {
    const QPoint local = mapFromGlobal(globalPos);
    const TBand* band = Find(bar);
    const int top = band ? band->LastDocked.top() : 2;
    Dock(bar, QRect(std::max(kGripWidth, local.x()), top, bar->width(), bar->height()));
}

void TControlBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const TBand& band : Bands) {
        if (band.Window)
            continue;
        const QRect bar = band.Bar->geometry();
        DrawGrip(this, painter,
                 QRect(bar.left() - kGripWidth + 2, bar.top() + 1, kGripWidth - 4, bar.height() - 2));
    }
}

void TControlBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (TBand* band = BandAtGrip(event->position().toPoint())) {
        Dragged = band->Bar;
        DragOffset = event->position().toPoint() - Dragged->pos();
    }
}

void TControlBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!Dragged) {
        setCursor(BandAtGrip(pos) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    TBand* band = Find(Dragged);
    const QPoint global = event->globalPosition().toPoint();
    if (band->Window) {
        band->Window->move(global - DragOffset);
        return;
    }
    if (pos.y() < -kDetachDistance || pos.y() > height() + kDetachDistance) {
        const QRect rect(global - DragOffset, Dragged->size());
        Float(Dragged, rect);
        band->Window->show();
        return;
    }
    QRect rect = Dragged->geometry();
    rect.moveLeft(std::max(kGripWidth, pos.x() - DragOffset.x()));
    Dragged->setGeometry(rect);
    band->LastDocked = rect;
    update();
    emit ToolBarsMoved();
}

void TControlBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!Dragged || event->button() != Qt::LeftButton)
        return;
    QToolBar* bar = Dragged;
    Dragged = nullptr;
    if (IsFloating(bar)) {
        if (IsOverStrip(event->globalPosition().toPoint()))
            DockAtScreenPoint(bar, event->globalPosition().toPoint());
        return;
    }
    Arrange(bar);
}

TToolWindow::TToolWindow(TControlBar* home, QToolBar* bar, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), Home(home), Bar(bar) {
    setWindowTitle(bar->windowTitle());
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void TToolWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawGrip(this, painter, QRect(1, 1, TControlBar::kGripWidth - 4, height() - 2));
}

void TToolWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    Dragging = true;
    DragOffset = event->globalPosition().toPoint() - pos();
}

void TToolWindow::mouseMoveEvent(QMouseEvent* event) {
    if (Dragging)
        move(event->globalPosition().toPoint() - DragOffset);
}

void TToolWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!Dragging || event->button() != Qt::LeftButton)
        return;
    Dragging = false;
    const QPoint global = event->globalPosition().toPoint();
    if (Home && Home->IsOverStrip(global)) {
        // Docking deletes this window; leave its event handler first.
        QPointer<TControlBar> home = Home;
        QToolBar* bar = Bar;
        QTimer::singleShot(0, home, [home, bar, global] {
            if (home && home->IsFloating(bar))
                home->DockAtScreenPoint(bar, global);
        });
    }
}

void TToolWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    Dragging = false;
    DockBackLater();
}

void TToolWindow::closeEvent(QCloseEvent* event) {
    // Closing the tool window must not lose the toolbar: it goes back to the strip.
    event->ignore();
    DockBackLater();
}

// Dragged by its grip or moved by the window manager.
void TToolWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (Home)
        emit Home->ToolBarsMoved();
}

void TToolWindow::DockBackLater() {
    if (!Home)
        return;
    QPointer<TControlBar> home = Home;
    QToolBar* bar = Bar;
    QTimer::singleShot(0, home, [home, bar] {
        if (home && home->IsFloating(bar)) {
            const TControlBar::TBand* band = home->Find(bar);
            home->Dock(bar, band->LastDocked);
        }
    });
}

} // namespace tolvane
