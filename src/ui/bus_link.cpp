#include "ui/bus_link.h"

#include "ui/form1.h"

#include <QTimer>

#include <exception>
#include <stdexcept>

namespace tolvane {

TBusLink::TBusLink(TForm1& form, TBusService& service, QObject* parent)
    : QObject(parent), Form(&form), Service(service) {
    connect(&form, &TForm1::CheckEnded, this,
            [this](const TCheckOutcome& outcome) { Service.CheckEnded(outcome); });
    connect(&form, &TForm1::PostEnded, this,
            [this](const TCheckOutcome& outcome) { Service.PostEnded(outcome); });
    Service.SetWindow(this);
}

TBusLink::~TBusLink() {
    Service.SetWindow(nullptr);
}

bool TBusLink::RequestBusy() const {
    return Form && Form->NMHTTP1->Busy();
}

template <class F> void TBusLink::Run(F&& command) {
    if (!Form)
        throw std::runtime_error("the window is gone");
    try {
        command(*Form);
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        QTimer::singleShot(0, Form.data(), [form = Form, message] {
            if (form)
                form->ReportError(message);
        });
        throw;
    }
}

// As the window's manual update button: the log says who asked.
void TBusLink::StartCheck() {
    Run([](TForm1& form) { form.actSyudouExecute(); });
}

void TBusLink::StartConnect() {
    Run([](TForm1& form) { form.ConnectLine(TCommandOrigin::User); });
}

void TBusLink::StartDisconnect() {
    Run([](TForm1& form) { form.DisconnectLine(TCommandOrigin::User); });
}

void TBusLink::ShowWindow() {
    Run([](TForm1& form) {
        form.N1Click();
        // A second start means "bring it here": a minimised window comes back too.
        if (form.isMinimized())
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    });
}

} // namespace tolvane
