// The floor the benchmarks compare meskudo's shown window with: the least a Qt Widgets program
// with a window on screen and an icon in the tray does. One label with Japanese text in the
// fonts meskudo asks for (so the same CJK font file is loaded and shaped), a tray icon with a
// menu, the window shown at meskudo's size, and a timer at a long interval.
#include <QApplication>
#include <QLabel>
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
    QFont font;
    font.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Noto Sans JP"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    window.setFont(font);
    window.setWindowTitle(QStringLiteral("状態 : 通信中"));
    auto* label = new QLabel(QStringLiteral("AirStationの状態 ： 通信中"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(423, 307);

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(2, 2, 12, 12);
    painter.end();
    QApplication::setWindowIcon(QIcon(pixmap));

    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("終了(&X)")), &QAction::triggered, &app,
                     &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("通信中"));
    tray.show();

    QTimer timer;
    timer.setInterval(100 * 1000);
    timer.start();
    window.show();
    return app.exec();
}
