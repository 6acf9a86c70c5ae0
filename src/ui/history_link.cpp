#include "history_link.h"

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "text/qt_text.h"
#include "ui/form1.h"
#include "ui/history_page.h"

#include <QDBusConnection>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

THistoryLink::THistoryLink(TForm1& form, const QString& settingsFile) : QObject(&form), Form(form) {
    Record = new THistoryRecorder(HistoryPathFor(settingsFile.toStdString()),
                                  form.FeatureSettings.HistoryKeepDays, THistoryClock::System(), this);
    // Start-up goes on to its first check, which clears the message line: the news of the file
    // comes after it.
    connect(Record, &THistoryRecorder::ProblemFound, this, [this](const QString& message) {
        QTimer::singleShot(0, this, [this, message] { TellProblem(message); });
    });
    connect(&form, &TForm1::CheckEnded, Record, &THistoryRecorder::RecordCheck);
    connect(&form, &TForm1::LineCommandSent, Record, &THistoryRecorder::RecordCommand);
    Record->Start();
    // Told before the machine sleeps and after it wakes, when the system bus has logind;
    // without it the recorder still sees a sleep as the wall clock running ahead of the
    // monotonic one.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(PrepareForSleep(bool)));
    if (form.ControlsMade())
        AddPage();
}

THistoryLink::~THistoryLink() = default;

THistoryPage* THistoryLink::Page() const {
    return HistoryPage;
}

void THistoryLink::TellProblem(const QString& message) {
    Form.ShowSettingsMessage(message);
    Form.AddLogLine(Form.TimeStamp() + QLatin1Char(' ') + message);
}

void THistoryLink::AddPage() {
    if (Tab || !Form.PageControl1)
        return;
    Tab = new QWidget;
    new QVBoxLayout(Tab);
    Tab->layout()->setContentsMargins(0, 0, 0, 0);
    const int after = Form.PageControl1->indexOf(Form.TabSheet3);
    Form.PageControl1->insertTab(after < 0 ? Form.PageControl1->count() : after + 1, Tab,
                                 Text(TText::HistoryPage));
    connect(Form.PageControl1, &QTabWidget::currentChanged, this, &THistoryLink::TabChosen);
}

void THistoryLink::TabChosen(int index) {
    if (HistoryPage || !Tab || Form.PageControl1->widget(index) != Tab)
        return;
    HistoryPage = new THistoryPage(Record->Path(), Form.FeatureSettings.HistoryMergeSeconds * 1000LL, Tab);
    HistoryPage->SetPending([record = Record] { return record->PendingEvents(); });
    Tab->layout()->addWidget(HistoryPage);
    connect(Record, &THistoryRecorder::Written, HistoryPage, &THistoryPage::Refresh);
    HistoryPage->show();
}

void THistoryLink::PrepareForSleep(bool sleeping) {
    Record->Sleeping(sleeping);
}

void THistoryLink::Stop() {
    Record->Stop();
}

} // namespace tolvane
