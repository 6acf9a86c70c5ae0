#include "texts.h"

#include "cp932.h"

#include <algorithm>
#include <array>

namespace tolvane {
namespace {

constexpr std::array<std::string_view, static_cast<int>(TText::Count)> kTexts = {
    "回線状態",
    "割当IPアドレス",
    "未設定",
    "ダイヤル中",
    "認証中",
    "通信中",
    "切断処理中",
    "未通信",
    "課金制限のため接続不可",
    "不明",
    "チェックに失敗しました。",
    "ﾀｲﾑｱｳﾄしました。",
    "HTTP Post Success",
    "HTTP Post Failure （失敗しました。）",
    "HTTP GET Failure （失敗しました。）",
    " HTTP POST Success : Status=",
    " HTTP GET Success : Status=",
    " HTTP POST Failure （失敗しました。）",
    " HTTP GET Failure （失敗しました。）",
    " 手動更新",
    "AirStation Status ： ",
    "Tolvane ～AirStationの接続・切断～  Version 0.0.2",
    "Meskudo.exe Ver.0.0.2",
    "%s に書き込めません",
    "'%s' は整数値ではありません",
    "保存されたパスワードを読み出せません。パスワードを入力し直してください。",
    "状態の変化を通知する(&N)",
    "Tolvane",
    "回線が切断されました：",
    "回線の状態が変わっています：",
    "回線が接続されました：",
    "タスクトレイがないため画面を表示しています。",
    "ヘルプファイル %s が見つかりません。",
    "予期しないエラーが発生しました。",
    "設定ファイル %s "
    "は通常のファイルではないため読み込みません。既定の設定を使い、終了時にも書き換えません。",
    "設定ファイル %s を読み込めません。既定の設定を使います。読み込めるように権限を直してください。",
    "保存されたパスワードを開けません。",
    "新しいパスワードは保存できませんでした（ほかの設定は保存し、保存済みのパスワードは元のままです）。",
    "鍵ファイル %s が所有者以外にも読める状態です。「chmod 600」で所有者だけが読めるようにしてください。",
    "鍵ファイル %s がシンボリックリンクです。リンク先の実際のファイルをこの場所に置いてください。",
    "鍵ファイル %s "
    "が32バイトの通常のファイルではありません。バックアップから元の鍵ファイルを戻してください。",
    "鍵ファイル %s の所有者が別のユーザーです。「chown」で自分の所有に戻してください。",
    "鍵ファイル %s を読めません。ファイルとフォルダーを自分で読めるようにしてください。",
    "鍵ファイル %s を作成できません。フォルダーを作成し、自分で書き込めるようにしてください。",
    "HOME も XDG_CONFIG_HOME も設定されていないため、鍵ファイルの場所がありません。HOME "
    "を設定して起動し直してください。",
    "設定を保存できませんでした。保存せずに終了しますか？",
    "保存せずに終了(&Q)",
    "終了しない(&C)",
    "履歴ファイルが壊れていたため別名で残し、新しく始めました：%s",
    "履歴を記録できません：%s",
    "履歴",
    "24時間",
    "7日",
    "30日",
    "稼働率",
    "監視 %s",
    "監視なし",
    "出力(&E)",
    "CSV形式で保存(&C)...",
    "JSON形式で保存(&J)...",
    "開始|終了|長さ|内容|回数",
    "回線切断",
    "ルーターが拒否",
    "ルーターに届かない",
    "継続中",
    "読み込み中…",
    "履歴を読めません：%s",
    "%s に書き込めません",
    "過去%s",
    "（停止 %s・%s回）",
    "（停止なし）",
    "月別",
    "%s年%s月",
    "%s月%s日（%s）",
    "日|月|火|水|木|金|土",
    "前月",
    "翌月",
    "稼働",
    "切替中",
    "停止",
    "100%",
    "99%以上",
    "99%未満",
    "%s時",
    "月間レポート（PDF）で保存(&P)...",
    "開始|終了|長さ|長さ（秒）|内容|回数",
    "回線稼働レポート %s",
    "ルーター：%s",
    "作成：%s　%s",
    "監視した時間：%s",
    "日ごとの稼働率",
    "障害の一覧（%s件）",
    "この月の障害はありません。",
    "%s / %s",
    "手動切断",
    "認証エラー",
    "以降 監視なし",
    "履歴に書き込めません。書き込めるようになるまで変化を留めておきます：%s",
    "履歴に書き込めない間の変化が多すぎるため、%s 以降は書き込めるようになるまで記録しません",
    "状態不明",
    "回線の先",
    "品質",
    "回線の先 %s",
    "（不通 %s回・品質低下 %s回）",
    "線：中央値　影：最小～95%値",
    "損失|0%|5%未満|20%未満|20%以上",
    "分|送信|受信|損失率（%）|最小（ms）|中央値（ms）|95%値（ms）|最大（ms）|ジッター（ms）",
    "回線の先の遅延：中央値 %s ms・95%値 %s ms・損失 %s",
    "中央値 %s ms（%s～%s ms）・損失 %s",
    "損失 %s",
    "回線の先の遅延",
    "ルーターが要求を拒否しました（HTTP %s）。ユーザーIDとパスワードを確かめてください。",
    "ルーターに接続できません。",
    "WAN側IPアドレスが変わりました：%s",
    "（切断時間 %s）",
    "　IPアドレス %s",
    "%s時間",
    "%s分",
    "%s秒",
    " 自動接続しました（切断から%s・%s回目）",
    " 自動接続を休止します（手動で切断されました。次の接続か起動まで）",
    " 自動接続を再開します",
    " 自動接続を止めています（ルーターが認証を拒否しました。ユーザーIDとパスワードを確かめてください）",
    " 自動接続を見送ります（1時間に%s回まで）",
    " 定時再接続：切断",
    " 定時再接続：接続",
    " フック %s の終了コード：",
    " フックが30秒で終わらないため止めました",
    " フックを起動できません：%s",
    " フックを実行しません：絶対パスではありません",
    " フックを実行しません：%s をグループか他のユーザーが書き換えられます",
    " フックの待ちが多すぎるため、いちばん古いものを取りやめました",
    " フックを実行しません：%s の所有者が自分でも root でもありません",
    " フックを実行しません：%s がありません",
    " フックを実行しません：%s は実行できるファイルではありません",
    " フックが異常終了しました（シグナル %s）",
    " 応答ヘッダーファイル %s を書き込めません（%s）。このファイルなしで確認を続けます",
    "定時再接続の時刻「%s」を読めないため、定時再接続はしません。設定ファイルの [Watchdog] DailyAt を HH:MM "
    "の形で書いてください。",
    "状態の変化をデスクトップの通知で知らせます。ﾀｽｸﾄﾚｲにいる間だけ通知します。",
    "回線の切断が続いたら、自動で接続の指示を送ります。",
    "切断が続いてから接続の指示を送るまでの秒数です（5～86400）。",
    "回線がつながったままWAN側IPアドレスが変わったときに通知します。",
    "状態が変わったときに実行するﾌﾟﾛｸﾞﾗﾑの絶対ﾊﾟｽです。空にすると実行しません。",
    "切断が続いたら自動で接続する(&W)",
    "待つ秒数(&D)",
    "WAN側IPアドレスの変化を通知する(&A)",
    "変化時に実行(&X)",
    "回線はつながっていますが、インターネットに届きません。",
    "インターネットにつながっていますが、品質が落ちています。",
    "インターネットに再び届くようになりました（届かなかった時間 %s）",
    "インターネットの品質が戻りました（落ちていた時間 %s）",
    " 自動再接続：回線はつながっていますがインターネットに%s届かないため切断します（%s回目）",
    " 自動再接続：接続",
    "インターネット ：",
    "　%s ms",
    "・損失 %s%",
    "（%s）",
    "／ネット：%s",
    "ｲﾝﾀｰﾈｯﾄ",
    "インターネットへの到達を確かめる(&R)",
    "方法(&M)",
    "確認先(&T)",
    "間隔・秒(&S)",
    "回線はつながっているのにインターネットに届かないとき、切断して接続し直す(&I)",
    "ルーターの先のインターネットに届くかを、回線がつながっている間だけ定期的に確かめます。",
    "auto は ping を使えなければ TCP（ポート443）で確かめます。http は HttpUrl の応答を確かめます。",
    "確かめる相手のアドレスをカンマで区切って並べます（tcp では :ポート を付けられます）。",
    "確かめる間隔の秒数です（5～3600）。1回の確認で送るのは数パケットです。",
    "「待つ秒数」の間インターネットに届かないと、切断してから接続します。1時間の上限と間隔の延長は自動接続と同じです。",
};
// A text left out leaves the last ones empty: the catalogue and the enum are out of step.
static_assert(!kTexts.back().empty());

} // namespace

std::string_view Utf8(TText id) {
    return kTexts[static_cast<std::size_t>(id)];
}

std::string Utf8With(TText id, std::string_view value) {
    std::string text(Utf8(id));
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

std::string Utf8With(TText id, std::string_view first, std::string_view second) {
    std::string text(Utf8(id));
    const std::size_t at = text.find("%s");
    if (at == std::string::npos)
        return text;
    text.replace(at, 2, first);
    // The second goes after the first value, so that a "%s" inside that value stays as it is.
    if (const std::size_t next = text.find("%s", at + first.size()); next != std::string::npos)
        text.replace(next, 2, second);
    return text;
}

std::string DurationWords(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(0, seconds);
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    std::string text;
    if (hours > 0)
        text += Utf8With(TText::DurationHours, std::to_string(hours));
    if (minutes > 0 || (hours > 0 && seconds % 60 != 0))
        text += Utf8With(TText::DurationMinutes, std::to_string(minutes));
    if (seconds % 60 != 0 || text.empty())
        text += Utf8With(TText::DurationSeconds, std::to_string(seconds % 60));
    return text;
}

const std::string& Sjis(TText id) {
    static const auto converted = [] {
        std::array<std::string, kTexts.size()> out;
        for (std::size_t i = 0; i < kTexts.size(); ++i)
            out[i] = Utf8ToCp932(kTexts[i]);
        return out;
    }();
    return converted[static_cast<std::size_t>(id)];
}

} // namespace tolvane
