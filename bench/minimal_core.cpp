// The floor tolvaned is compared with: the least a Qt Core program that waits on a long timer
// does, without a display or a window.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [] {});
    timer.start(100 * 1000);
    return QCoreApplication::exec();
}
