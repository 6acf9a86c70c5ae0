#pragma once

#include "sim_options.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <map>
#include <string>

namespace tolvane::sim {

struct TSimRequest {
    QByteArray Method;
    QByteArray Target;                        // as received, query included
    std::map<QByteArray, QByteArray> Headers; // names lower-cased
    QByteArray Body;
};

struct TSimReply {
    int Status = 200;
    QByteArray ContentType = "text/html; charset=Shift_JIS";
    std::string Body;
    bool Control = false; // a /sim/ request: never subject to the misbehaviour options
};

// The simulated router: the line state, its walks, and the listening socket on 127.0.0.1.
class TRouterSim : public QObject {
    Q_OBJECT
public:
    explicit TRouterSim(const TSimOptions& options, QObject* parent = nullptr);

    // Opens the record file and starts listening; false with a reason on failure.
    bool Start(QString& error);
    quint16 Port() const { return Server.serverPort(); }
    const TSimOptions& Options() const { return Opts; }

    // Acts on one complete request: changes the state, writes the record line, and gives
    // the reply to send.
    TSimReply Handle(const TSimRequest& request);

private:
    void OnNewConnection();
    void SetState(int index);
    void StartWalk(std::deque<int> steps);
    void OnStep();
    bool CredentialsAccepted(const TSimRequest& request) const;
    void Record(const TSimRequest& request, const char* auth, int status);

    TSimOptions Opts;
    QTcpServer Server;
    QTimer StepTimer;
    std::deque<int> PendingSteps;
    int CurrentState;
    QFile RecordFile;
};

} // namespace tolvane::sim
