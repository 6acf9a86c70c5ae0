#include "texts.h"

#include "cp932.h"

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
};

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
