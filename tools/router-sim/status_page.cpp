/*
 * Builds the HTML bodies the simulated router sends: the line status page with its connect and
 * disconnect form, and short pages for errors and confirmations. Text is put together in UTF-8 and
 * converted to CP932 once at the end, so callers pass UTF-8 in and get bytes ready to send. The
 * reason phrases serve both the short pages and the HTTP status line.
 */
#include "status_page.h"

#include "core/cp932.h"
#include "core/texts.h"

namespace tolvane::sim {
namespace {

// Must keep the same order as the table in sim_options.cpp, or a state set by name would show
// under another name.
constexpr TText kStateTexts[] = {TText::State1, TText::State2, TText::State3, TText::State4,
                                 TText::State5, TText::State6, TText::State7};

std::string Row(const std::string& caption, const std::string& value) {
    return "<tr><td class=\"item\">" + caption + "</td><td>" + value + "</td></tr>\r\n";
}

} // namespace

// Numbers outside 1-7 give an empty string instead of reading past the table.
std::string StateNameUtf8(int stateIndex) {
    if (stateIndex < 1 || stateIndex > 7)
        return {};
    return std::string(Utf8(kStateTexts[stateIndex - 1]));
}

std::string BuildStatusPage(int stateIndex) {
    // State 4 is the connected one, the end of a successful walk; the others show "-" for address,
    // DNS and time.
    const bool up = stateIndex == 4;
    // Only the one row caption may hold the start marker: the title and the headings say
    // "回線" / "接続" alone, so a reader cuts out exactly the state cell.
    std::string html = "<html>\r\n<head>\r\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
                       "<title>AirStation - 診断 - 回線</title>\r\n</head>\r\n"
                       "<body bgcolor=\"#ffffff\">\r\n<h3>回線の診断</h3>\r\n"
                       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\r\n";
    html += Row("接続先名", "プロバイダ1");
    html += Row("接続方式", "PPPoE");
    html += Row("回線状態", "<b>" + StateNameUtf8(stateIndex) + "</b>");
    html += Row("割当IPアドレス", up ? "203.0.113.7" : "-");
    html += Row("DNSサーバ", up ? "203.0.113.53" : "-");
    html += Row("接続時間", up ? "00:12:34" : "-");
    html += "</table>\r\n"
            "<form method=\"POST\" action=\"line.cgi\">\r\n"
            "<input type=\"hidden\" name=\"SEL_CONNECT\" value=\"1\">\r\n"
            "<input type=\"submit\" name=\"CONNECT\" value=\"接続\">\r\n"
            "<input type=\"submit\" name=\"DISCONNECT\" value=\"切断\">\r\n"
            "</form>\r\n</body>\r\n</html>\r\n";
    return Utf8ToCp932(html);
}

std::string BuildShortPage(int statusCode, const std::string& utf8Text) {
    const std::string code = std::to_string(statusCode);
    return Utf8ToCp932("<html><head><title>" + code + " " + ReasonPhrase(statusCode) +
                       "</title></head>\r\n<body>" + utf8Text + "</body></html>\r\n");
}

const char* ReasonPhrase(int statusCode) {
    switch (statusCode) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Request Entity Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Covers codes forced with --status: 302 gives "Other", 502 gives "Error".
        return statusCode < 400 ? "Other" : "Error";
    }
}

} // namespace tolvane::sim
