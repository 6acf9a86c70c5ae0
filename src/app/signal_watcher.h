#pragma once

#include <QObject>

class QSocketNotifier;

namespace tolvane {

// Turns SIGTERM (and SIGINT, SIGHUP) into a Qt signal on the main thread. The handler only
// writes the signal number into a pipe; the event loop reads it from there.
class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit TSignalWatcher(QObject* parent = nullptr);
    ~TSignalWatcher() override;

signals:
    void Terminated(int signalNumber);

private:
    void Read();
    QSocketNotifier* Notifier = nullptr;
};

} // namespace tolvane
