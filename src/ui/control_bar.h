#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QToolBar;

namespace tolvane {

class TToolWindow;

// The strip at the top of the window that carries the toolbars. Each docked toolbar has a
// grip on its left: dragging the grip along the strip moves the toolbar, dragging it off the
// strip floats the toolbar in a small tool window of its own. A floating toolbar docks again
// when its grip is dropped onto the strip, when its grip is double-clicked and when its tool
// window is closed. Floating and placing work from code too, so saved places can be restored.
class TControlBar : public QWidget {
    Q_OBJECT
public:
    explicit TControlBar(QWidget* parent = nullptr);
    ~TControlBar() override;

    // Room each grip takes left of its toolbar, and the strip's margin below the bands.
    static constexpr int kGripWidth = 11;
    static constexpr int kBottomMargin = 2;

    void AddToolBar(QToolBar* bar, const QRect& rect);
    // Docks the toolbar (a floating one comes back) and gives it rect in the strip.
    void Dock(QToolBar* bar, const QRect& rect);
    // Floats the toolbar: its tool window's top-left goes to rect's top-left on the screen,
    // the toolbar takes rect's size.
    void Float(QToolBar* bar, const QRect& screenRect);
    bool IsFloating(const QToolBar* bar) const;
    // Docked: the toolbar's rectangle in the strip. Floating: the tool window's top-left on
    // the screen with the toolbar's size.
    QRect ToolBarRect(const QToolBar* bar) const;
    // The width the toolbar needs for its visible buttons.
    static int NaturalWidth(QToolBar* bar);
    // Floating tool windows are on screen only while the main window is.
    void SetFloatingVisible(bool visible);

signals:
    // A toolbar moved, was resized, floated or docked: by the user or from code.
    void ToolBarsMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TToolWindow;
    struct TBand {
        QToolBar* Bar = nullptr;
        QPointer<TToolWindow> Window; // set while floating; cleared if it goes first
        QRect LastDocked;
    };

    TBand* Find(const QToolBar* bar);
    const TBand* Find(const QToolBar* bar) const;
    TBand* BandAtGrip(const QPoint& pos);
    // Keeps docked toolbars from overlapping and sizes the strip to its bands.
    void Arrange(QToolBar* keep = nullptr);
    void DockAtScreenPoint(QToolBar* bar, const QPoint& globalPos);
    bool IsOverStrip(const QPoint& globalPos) const;

    std::vector<TBand> Bands;
    QToolBar* Dragged = nullptr;
    QPoint DragOffset; // pointer position relative to the dragged toolbar (or its window)
    bool FloatingVisible = false;
};

// The small window that carries a floating toolbar, with a grip on its left.
class TToolWindow : public QWidget {
    Q_OBJECT
public:
    TToolWindow(TControlBar* home, QToolBar* bar, QWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Docks the toolbar back at its last place in the strip, once this window's event
    // handler has returned (docking deletes this window).
    void DockBackLater();

    QPointer<TControlBar> Home;
    QToolBar* Bar;
    QPoint DragOffset;
    bool Dragging = false;
};

} // namespace tolvane
