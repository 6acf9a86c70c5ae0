// The floor the benchmarks compare meskudo with: the least a Qt Widgets program that sits
// in the tray does — an application, a hidden main window, a tray icon with a menu, and a
// timer at the same long interval. With --show it also shows its window, for the start-up
// comparison.
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMainWindow window;
    window.resize(506, 342);

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(2, 2, 12, 12);
    painter.end();

    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("minimal"));
    tray.show();

    QTimer timer;
    timer.setInterval(100 * 1000);
    timer.start();
    if (QCoreApplication::arguments().contains(QStringLiteral("--show")))
        window.show();
    return app.exec();
}
