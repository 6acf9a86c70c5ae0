#include "system_error.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace tolvane {
namespace {

struct TPhrase {
    int Error;
    std::string_view Japanese;
};

// The errors a router link, a file beside the program or a hook's start meets in practice.
constexpr TPhrase kPhrases[] = {
    {ECONNREFUSED, "接続を拒否されました"},
    {ETIMEDOUT, "応答がないまま時間切れになりました"},
    {EHOSTUNREACH, "相手に届きません"},
    {ENETUNREACH, "ネットワークに届きません"},
    {ENETDOWN, "ネットワークが止まっています"},
    {EHOSTDOWN, "相手が停止しています"},
    {ECONNRESET, "接続がリセットされました"},
    {ECONNABORTED, "接続が中断されました"},
    {EPIPE, "接続が切れています"},
    {EADDRNOTAVAIL, "このアドレスは使えません"},
    {EAFNOSUPPORT, "このアドレスの種類は使えません"},
    {EACCES, "権限がありません"},
    {EPERM, "許可されていません"},
    {ENOENT, "ファイルかフォルダーがありません"},
    {ENOTDIR, "途中がフォルダーではありません"},
    {EISDIR, "フォルダーです"},
    {EEXIST, "同じ名前のものがすでにあります"},
    {EROFS, "読み取り専用の場所です"},
    {ENOSPC, "ディスクに空きがありません"},
    {EDQUOT, "ディスクの割り当てを超えています"},
    {EIO, "入出力エラーが起きました"},
    {ELOOP, "シンボリックリンクをたどれません"},
    {ENAMETOOLONG, "名前が長すぎます"},
    {ENOEXEC, "実行できる形式ではありません"},
    {ETXTBSY, "書き込み中のため実行できません"},
    {E2BIG, "環境変数が大きすぎます"},
    {ENOMEM, "メモリーが足りません"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
    {EAGAIN, "一時的に使えません"},
    {EINTR, "中断されました"},
};

bool EndsWith(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

std::string SystemErrorEnglish(int error) {
    // The descriptions without the locale's translation (glibc 2.32 and later).
    if (const char* text = ::strerrordesc_np(error))
        return text;
    return "error " + std::to_string(error);
}

std::string SystemErrorJapanese(int error) {
    for (const TPhrase& phrase : kPhrases)
        if (phrase.Error == error)
            return std::string(phrase.Japanese);
    return "システムエラー " + std::to_string(error);
}

int SystemErrorIn(std::string_view text) {
    for (const TPhrase& phrase : kPhrases) {
        if (const char* english = ::strerrordesc_np(phrase.Error); english && EndsWith(text, english))
            return phrase.Error;
        if (EndsWith(text, std::strerror(phrase.Error)))
            return phrase.Error;
    }
    return 0;
}

} // namespace tolvane
