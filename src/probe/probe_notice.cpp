#include "probe/probe_notice.h"

namespace tolvane {
namespace {

std::string NmPart(TNmConnectivity nm) {
    return "NetworkManager：" + std::string(NmConnectivityName(nm));
}

} // namespace

std::string ProbeNoticeText(const TProbeNotice& n) {
    const std::string state(InternetStateText(n.State));
    switch (n.Kind) {
    case TProbeNoticeKind::SettingsProblem:
        return " インターネット確認の設定：" + n.Detail;
    case TProbeNoticeKind::AutoUsesTcp:
        return " インターネット確認：pingソケットが許可されていないため（net.ipv4.ping_group_range）、"
               "TCP接続（ポート443）で確認します";
    case TProbeNoticeKind::CannotProbe:
        return " インターネット確認ができません：" + n.Detail;
    case TProbeNoticeKind::TargetUnreliable:
        return " 確認先 " + n.Target + " が応答しません（他の確認先は応答あり）：" + n.Detail;
    case TProbeNoticeKind::TargetAnswersAgain:
        return " 確認先 " + n.Target + " が再び応答しました";
    case TProbeNoticeKind::NetworkManagerChanged:
        return " " + NmPart(n.Nm) + "（インターネット：" + state + "）";
    case TProbeNoticeKind::StateChanged:
        break;
    }
    std::string text = " インターネット：" + state + "（前：" + std::string(InternetStateText(n.Previous));
    if (n.Nm != TNmConnectivity::Absent)
        text += "、" + NmPart(n.Nm);
    return text + "）";
}

} // namespace tolvane
