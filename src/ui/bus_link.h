#pragma once

#include "desktop/bus_service.h"

#include <QObject>
#include <QPointer>

namespace tolvane {

class TForm1;

// Joins the window and its bus service: the service's methods become the window's
// commands, and what the window's requests come to becomes the service's state.
class TBusLink : public QObject, public TBusWindow {
    Q_OBJECT
public:
    TBusLink(TForm1& form, TBusService& service, QObject* parent = nullptr);
    ~TBusLink() override;

    bool RequestBusy() const override;
    void StartCheck() override;
    void StartConnect() override;
    void StartDisconnect() override;
    void ShowWindow() override;

private:
    // Runs a window command; an error it throws also goes to the window's error report,
    // later, so that no message box waits inside a bus call.
    template <class F> void Run(F&& command);

    QPointer<TForm1> Form;
    TBusService& Service;
};

} // namespace tolvane
