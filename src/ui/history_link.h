#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QTabWidget;

namespace tolvane {

class TForm1;
class THistoryPage;
class THistoryRecorder;

// Ties the history to the window: records what the window's checks and commands come to,
// and puts the page 履歴 after ログ, built the first time it is opened.
class THistoryLink : public QObject {
    Q_OBJECT
public:
    THistoryLink(TForm1& form, const QString& settingsFile);
    ~THistoryLink() override;

    // Adds the page's tab after ログ (the window calls it when it builds its controls).
    void AddPage();
    void Stop(); // the program ends in order
    THistoryRecorder& Recorder() const { return *Record; }
    THistoryPage* Page() const;

private slots:
    // logind's PrepareForSleep, which Qt D-Bus delivers only to a slot named by its signature.
    void PrepareForSleep(bool sleeping);

private:
    void TabChosen(int index);
    void TellProblem(const QString& message);

    TForm1& Form;
    THistoryRecorder* Record = nullptr;
    QPointer<QWidget> Tab;
    QPointer<THistoryPage> HistoryPage;
};

} // namespace tolvane
