#include "text/qt_text.h"
#include "ui/form1.h"

#include "core/cp932.h"
#include "core/error.h"
#include "core/texts.h"
#include "router/requests.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace tolvane {

std::string TForm1::StateText(int index) const {
    if (index < 0 || index >= static_cast<int>(LineStateTable.size()))
        return Sjis(TText::UnknownState);
    return LineStateTable[static_cast<std::size_t>(index)];
}

void TForm1::SetApplicationIcon(int category) {
    QApplication::setWindowIcon(ImageList1[static_cast<std::size_t>(category)]);
}

// Every outcome of a request comes back through these. An error raised by a reaction counts
// as an error of the request, which the command reports in its own way.
TResultHandlers TForm1::RequestHandlers(void (TForm1::*onError)()) {
    TResultHandlers handlers;
    handlers.OnSuccess = [this, onError](int cmd, const std::string& body) {
        Guarded([&] {
            try {
                NMHTTP1Success(cmd, body);
            } catch (const TError& error) {
                (this->*onError)();
                EmitOutcome(cmd, TOutcomeKind::Error, {}, error.what(), NMHTTP1->LastStatusCode());
                return;
            }
            EmitOutcome(cmd, TOutcomeKind::Success, body, {}, NMHTTP1->LastStatusCode());
        });
    };
    handlers.OnFailure = [this, onError](int cmd) {
        Guarded([&] {
            try {
                NMHTTP1Failure(cmd);
            } catch (const TError& error) {
                (this->*onError)();
                EmitOutcome(cmd, TOutcomeKind::Error, {}, error.what(), NMHTTP1->LastStatusCode());
                return;
            }
            EmitOutcome(cmd, TOutcomeKind::Failure, {}, {}, NMHTTP1->LastStatusCode());
        });
    };
    handlers.OnError = [this, onError](const std::string& message) {
        Guarded([&] {
            (this->*onError)();
            // Errors found before anything is sent arrive inside the request call; the
            // followers hear of them once the call has returned.
            const int cmd = onError == &TForm1::CheckFailed ? CmdGet : CmdPost;
            const int status = NMHTTP1->LastStatusCode();
            QMetaObject::invokeMethod(
                this,
                [this, cmd, status, message] {
                    Guarded([&] { EmitOutcome(cmd, TOutcomeKind::Error, {}, message, status); });
                },
                Qt::QueuedConnection);
        });
    };
    return handlers;
}

void TForm1::EmitOutcome(int cmd, TOutcomeKind kind, const std::string& body, const std::string& message,
                         int status) {
    TCheckOutcome outcome;
    outcome.Kind = kind;
    outcome.StatusCode = status;
    outcome.Message = message;
    outcome.TimeMs = QDateTime::currentMSecsSinceEpoch();
    if (cmd == CmdGet && kind == TOutcomeKind::Success) {
        outcome.StateIndex = StateIndex;
        outcome.Category = StateCategory(StateIndex);
        outcome.StateName = Cp932ToUtf8(StateText(StateIndex));
        outcome.Address = ExtractWanAddress(body);
    }
    if (cmd == CmdGet)
        emit CheckEnded(outcome);
    else
        emit PostEnded(outcome);
}

void TForm1::CheckFailed() {
    SetWarning(Text(TText::MsgCheckFailed));
    SetApplicationIcon(kImageDown);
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

// Every error of a request, the ones found before anything is sent included, comes back
// through the handlers; only a failed write of the request body file is thrown.
void TForm1::CheckStatus() {
    SetWarning(QString());
    TResultHandlers handlers = RequestHandlers(&TForm1::CheckFailed);
    // A tick (or a click) that falls into a running request fails at once, as it always has;
    // it found nothing about the router or the line, so it is no outcome for those who follow
    // the checks (the history, the alerts, the watchdog, the bus).
    if (NMHTTP1->Busy())
        handlers.OnError = [this](const std::string&) { Guarded([&] { CheckFailed(); }); };
    SendCheckRequest(*NMHTTP1, RouterAddress, ToSjis(UserId()), ToSjis(Password()), this,
                     std::move(handlers));
}

// Writing the request body file fails with TFileWriteError, which is not this command's to
// report: it goes on to the standard error report.
bool TForm1::PostLine(TPostRequest send) {
    const bool wasBusy = NMHTTP1->Busy();
    send(*NMHTTP1, RouterAddress, ToSjis(UserId()), ToSjis(Password()), RequestBodyFile, this,
         RequestHandlers(&TForm1::PostFailed));
    return !wasBusy && NMHTTP1->Busy();
}

void TForm1::ConnectLine(TCommandOrigin origin) {
    if (PostLine(&SendConnectRequest))
        emit LineCommandSent(true, origin);
}

void TForm1::DisconnectLine(TCommandOrigin origin) {
    SetWarning(QString());
    if (PostLine(&SendDisconnectRequest))
        emit LineCommandSent(false, origin);
}

void TForm1::NMHTTP1Success(int cmd, const std::string& body) {
    if (cmd == CmdPost) {
        // The request has already deleted its body file before this reaction runs.
        SetWarning(Text(TText::MsgPostSuccess));
        AddLogLine(TimeStamp() + Text(TText::LogPostSuccess) + FromSjis(LineStateTable[kCurrentStateSlot]));
        return;
    }
    if (cmd != CmdGet)
        return;
    StateIndex = ReadStatePage(LineStateTable, body);
    LineStateTable[kCurrentStateSlot] = StateText(StateIndex);
    const QString name = FromSjis(LineStateTable[kCurrentStateSlot]);
    SetStatus(name);
    ShowStateCaption(name);
    Model.AppTitle = Text(TText::StatusCaptionPrefix) + name;
    setWindowIconText(Model.AppTitle);
    const TLineCategory category = StateCategory(StateIndex);
    actConnect->setEnabled(category != TLineCategory::Up);
    actDisconnect->setEnabled(category == TLineCategory::Up);
    SetApplicationIcon(CategoryNumber(category));
    FirstCheckPending = false;
    TrayUpdate();
    AddLogLine(TimeStamp() + Text(TText::LogGetSuccess) + FromSjis(LineStateTable[kCurrentStateSlot]));
}

void TForm1::NMHTTP1Failure(int cmd) {
    SetApplicationIcon(kImageDown);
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
