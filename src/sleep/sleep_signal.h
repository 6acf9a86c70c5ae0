#pragma once

#include <QObject>

namespace tolvane {

// logind's word, on the system bus, that the machine is about to sleep or has woken. Without
// logind nothing comes; the history still sees a sleep as the wall clock running ahead of the
// monotonic one.
class TSleepSignal : public QObject {
    Q_OBJECT
public:
    explicit TSleepSignal(QObject* parent = nullptr);

    // False when there is no system bus to hear the signal on.
    bool Listening() const { return Heard; }

signals:
    void Sleeping(bool sleeping); // true before the sleep, false after waking

private slots:
    // logind's PrepareForSleep, which Qt D-Bus delivers only to a slot named by its signature.
    void PrepareForSleep(bool sleeping);

private:
    bool Heard = false;
};

} // namespace tolvane
