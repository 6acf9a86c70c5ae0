#include "ui/history_link.h"

#include "sleep/sleep_signal.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "settings/settings_place.h"
#include "text/qt_text.h"
#include "ui/history_page.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

THistoryLink::THistoryLink(TLineMonitor& monitor, THistoryLinkWindow& window, const QString& settingsFile,
                           const TFeatureSettings& features, QObject* parent)
    : QObject(parent), Window(window), MergeMs(features.HistoryMergeSeconds * 1000LL),
      KeepDays(features.HistoryKeepDays) {
    Record = new THistoryRecorder(
        HistoryPathFor(settingsFile.toStdString(), ReadHistoryFileSetting(settingsFile).toStdString()),
        KeepDays, THistoryClock::System(), this);
    // Start-up goes on to its first check, which clears the message line: the news of the file
    // comes after it.
    connect(Record, &THistoryRecorder::ProblemFound, this, [this](const QString& message) {
        QTimer::singleShot(0, this, [this, message] { Window.TellHistoryProblem(message); });
    });
    Record->Follow(monitor);
    connect(new TSleepSignal(this), &TSleepSignal::Sleeping, Record, &THistoryRecorder::Sleeping);
    Record->Start();
    Tab = new QWidget;
    new QVBoxLayout(Tab);
    Tab->layout()->setContentsMargins(0, 0, 0, 0);
    Tab->installEventFilter(this);
    Window.AddHistoryPage(Tab, Text(TText::HistoryPage));
}

// The page is the window's and may outlive the recorder.
THistoryLink::~THistoryLink() {
    if (HistoryPage)
        HistoryPage->SetPending({});
}

THistoryPage* THistoryLink::Page() const {
    return HistoryPage;
}

// The page is read and drawn only once it is chosen.
bool THistoryLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Tab && event->type() == QEvent::Show && !HistoryPage)
        MakePage();
    return QObject::eventFilter(watched, event);
}

void THistoryLink::MakePage() {
    HistoryPage = new THistoryPage(Record->Path(), MergeMs, Tab);
    HistoryPage->SetDetails(Window.RouterAddressText(), KeepDays);
    HistoryPage->SetPending([record = Record] { return record->PendingEvents(); });
    Tab->layout()->addWidget(HistoryPage);
    connect(Record, &THistoryRecorder::Written, HistoryPage, &THistoryPage::Refresh);
    HistoryPage->show();
}

} // namespace tolvane
