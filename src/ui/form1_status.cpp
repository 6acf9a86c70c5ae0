#include "ui/form1.h"

#include "core/error.h"
#include "core/texts.h"
#include "router/router_link.h"
#include "text/qt_text.h"

#include <QAction>
#include <QApplication>

#include <utility>

namespace tolvane {

QString TForm1::StatusText() const {
    const std::optional<TCheckOutcome>& reading = Monitor().LastReading();
    return reading ? FromUtf8(reading->StateName) : QStringLiteral("Status");
}

QString TForm1::CurrentStateText() const {
    const std::optional<TCheckOutcome>& reading = Monitor().LastReading();
    return reading ? FromUtf8(reading->StateName) : StartCaption;
}

// Until a check has read the line, the caption names the router's address in its place (empty
// while start-up has not taken the address yet).
QString TForm1::CaptionStateName() const {
    const std::optional<TCheckOutcome>& reading = Monitor().LastReading();
    return reading ? FromUtf8(reading->StateName) : FromSjis(Monitor().BaseUrl());
}

// The line up with the internet not reached has a look of its own, in the taskbar as in the tray.
void TForm1::SetApplicationIcon(TLineCategory category) {
    AppIconCategory = category;
    const bool notReached = category == TLineCategory::Up && !InternetTrayIcon.isNull();
    QApplication::setWindowIcon(notReached ? InternetTrayIcon
                                           : ImageList1[static_cast<std::size_t>(CategoryNumber(category))]);
}

void TForm1::RequestStarting(TLineRequest request) {
    // A check and a disconnect clear the message line as they start; a connect leaves the
    // older message until its outcome.
    if (request != TLineRequest::Connect)
        SetWarning(QString());
}

// The monitor's TError is the request's own error, which it reports as such; anything else a
// reaction throws goes to the standard error report.
void TForm1::RequestEnded(TLineRequest request, const TCheckOutcome& outcome) {
    try {
        const int cmd = request == TLineRequest::Check ? CmdGet : CmdPost;
        switch (outcome.Kind) {
        case TOutcomeKind::Success:
            NMHTTP1Success(cmd);
            break;
        case TOutcomeKind::Failure:
            NMHTTP1Failure(cmd);
            break;
        case TOutcomeKind::Error:
            if (request == TLineRequest::Check)
                CheckFailed();
            else
                PostFailed();
            break;
        }
    } catch (const TError&) {
        throw;
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(Text(TText::UnexpectedError));
    }
}

void TForm1::CheckFailed() {
    SetWarning(Text(TText::MsgCheckFailed));
    SetApplicationIcon(TLineCategory::Down);
    FirstCheckEnded();
}

// Start-up puts the icon into the tray without waiting for its first check. When that check
// fails, the icon takes the state icon the failure left, as if it had been added after the
// check; later failures leave the tray icon as it is.
void TForm1::FirstCheckEnded() {
    if (std::exchange(FirstCheckPending, false))
        TrayUpdate();
}

void TForm1::PostFailed() {
    SetWarning(Text(TText::MsgTimeout));
}

void TForm1::CheckStatus() {
    Monitor().Check();
}

// Writing the request body file fails with TFileWriteError, which is not this command's to
// report: it goes on to the standard error report.
void TForm1::ConnectLine(TCommandOrigin origin) {
    Monitor().Connect(origin);
}

void TForm1::DisconnectLine(TCommandOrigin origin) {
    Monitor().Disconnect(origin);
}

void TForm1::NMHTTP1Success(int cmd) {
    if (cmd == CmdPost) {
        // The request has already deleted its body file before this reaction runs.
        SetWarning(Text(TText::MsgPostSuccess));
        AddLogLine(TimeStamp() + Text(TText::LogPostSuccess) + CurrentStateText());
        return;
    }
    if (cmd != CmdGet || !Monitor().LastReading())
        return;
    const TCheckOutcome& reading = *Monitor().LastReading();
    const QString name = FromUtf8(reading.StateName);
    Mirror(TField::Status);
    ShowStateCaption();
    Model.AppTitle = Text(TText::StatusCaptionPrefix) + name;
    setWindowIconText(Model.AppTitle);
    actConnect->setEnabled(reading.Category != TLineCategory::Up);
    actDisconnect->setEnabled(reading.Category == TLineCategory::Up);
    SetApplicationIcon(reading.Category);
    FirstCheckPending = false;
    TrayUpdate();
    AddLogLine(TimeStamp() + Text(TText::LogGetSuccess) + name);
}

void TForm1::NMHTTP1Failure(int cmd) {
    SetApplicationIcon(TLineCategory::Down);
    if (cmd == CmdPost) {
        SetWarning(Text(TText::MsgPostFailure));
        AddLogLine(TimeStamp() + Text(TText::LogPostFailure));
    } else if (cmd == CmdGet) {
        SetWarning(Text(TText::MsgGetFailure));
        AddLogLine(TimeStamp() + Text(TText::LogGetFailure));
        FirstCheckEnded();
    }
}

} // namespace tolvane
