#pragma once

#include "settings/feature_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tolvane {

class THistoryPage;
class THistoryRecorder;
class TLineMonitor;

// What the history link needs of the window.
class THistoryLinkWindow {
public:
    virtual ~THistoryLinkWindow() = default;
    // Puts the page after ﾛｸﾞ, at once or when the window builds its pages; it is the window's
    // from then on.
    virtual void AddHistoryPage(QWidget* page, const QString& title) = 0;
    // A problem with the history's file: on the message line and in the log.
    virtual void TellHistoryProblem(const QString& message) = 0;
    // The router's address as typed, named in the monthly report.
    virtual QString RouterAddressText() const = 0;
};

// The outage history beside the window: the recorder follows the line monitor (and logind's
// sleep), and the page 履歴 after ﾛｸﾞ is built the first time it is shown.
class THistoryLink : public QObject {
    Q_OBJECT
public:
    THistoryLink(TLineMonitor& monitor, THistoryLinkWindow& window, const QString& settingsFile,
                 const TFeatureSettings& features, QObject* parent = nullptr);
    ~THistoryLink() override;

    THistoryRecorder& Recorder() const { return *Record; }
    THistoryPage* Page() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakePage();

    THistoryLinkWindow& Window;
    THistoryRecorder* Record = nullptr;
    std::int64_t MergeMs = 0;
    int KeepDays = 0;
    QPointer<QWidget> Tab;
    QPointer<THistoryPage> HistoryPage;
};

} // namespace tolvane
