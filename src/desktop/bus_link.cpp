#include "desktop/bus_link.h"

#include "monitor/line_monitor.h"

#include <QTimer>

#include <exception>

namespace tolvane {

TBusLink::TBusLink(TLineMonitor& monitor, TBusService& service, TBusLinkWindow* window, QObject* parent)
    : QObject(parent), Monitor(monitor), Service(service), Window(window) {
    connect(&monitor, &TLineMonitor::CheckEnded, this,
            [this](const TCheckOutcome& outcome) { Service.CheckEnded(outcome); });
    connect(&monitor, &TLineMonitor::PostEnded, this,
            [this](const TCheckOutcome& outcome) { Service.PostEnded(outcome); });
    Service.SetWindow(this);
}

TBusLink::~TBusLink() {
    Service.SetWindow(nullptr);
}

bool TBusLink::RequestBusy() const {
    return Monitor.Busy();
}

template <class F> void TBusLink::Run(F&& command) {
    try {
        command();
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        if (Window)
            QTimer::singleShot(0, this, [this, message] { Window->ReportError(message); });
        throw;
    }
}

// As the window's manual update button.
void TBusLink::StartCheck() {
    Run([this] {
        if (Window)
            Window->ManualUpdate();
        else
            Monitor.Check();
    });
}

void TBusLink::StartConnect() {
    Run([this] { Monitor.Connect(TCommandOrigin::User); });
}

void TBusLink::StartDisconnect() {
    Run([this] { Monitor.Disconnect(TCommandOrigin::User); });
}

void TBusLink::ShowWindow() {
    Run([this] {
        if (Window)
            Window->BringToFront();
    });
}

} // namespace tolvane
