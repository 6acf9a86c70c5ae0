#pragma once

#include "desktop/bus_service.h"

#include <QObject>
#include <QString>

namespace tolvane {

class TLineMonitor;

// The window's part in what the bus asks; a program without a window has none.
class TBusLinkWindow {
public:
    virtual ~TBusLinkWindow() = default;
    virtual void ManualUpdate() = 0; // the window's manual update: its log says who asked
    virtual void BringToFront() = 0;
    virtual void ReportError(const QString& message) = 0; // the standard error report
};

// Joins the line monitor and the bus service: the service's methods become the monitor's
// requests (a check through the window's manual update, where there is a window), and what
// the requests come to becomes the service's state.
class TBusLink : public QObject, public TBusWindow {
    Q_OBJECT
public:
    TBusLink(TLineMonitor& monitor, TBusService& service, TBusLinkWindow* window = nullptr,
             QObject* parent = nullptr);
    ~TBusLink() override;

    bool RequestBusy() const override;
    void StartCheck() override;
    void StartConnect() override;
    void StartDisconnect() override;
    void ShowWindow() override;

private:
    // Runs a command; an error it throws also goes to the window's error report, later, so
    // that no message box waits inside a bus call.
    template <class F> void Run(F&& command);

    TLineMonitor& Monitor;
    TBusService& Service;
    TBusLinkWindow* Window;
};

} // namespace tolvane
