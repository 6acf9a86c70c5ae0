#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// Reads a router's reply from its bytes as they arrive, in pieces of any size: the status
// line, the header lines up to and including the first empty line (CR LF or a lone LF), and
// the body, which is every byte after that until the router closes the connection. It
// touches no socket and no file, so it can be driven by anything.
class TReplyReader {
public:
    enum class TPart { StatusLine, Headers, Body };
    // Takes one whole status or header line with its line end as received; returning false
    // stops the reading (the bytes after that line are dropped).
    using TLineSink = std::function<bool(std::string_view line)>;

    // Takes the next bytes of the reply. Each line they complete goes to onLine, in order.
    // Returns false when onLine refused a line.
    bool Feed(std::string_view data, const TLineSink& onLine);

    // The router closed the connection. Returns a status or header line that the close cut
    // off, as received (empty when there is none); a cut-off status line still gives the
    // status.
    std::string Close();

    TPart Part() const { return Part_; }
    // The status line's second space-separated word as a whole number; 0 while there is no
    // status line, and when that word is missing, not a whole number or negative.
    int Status() const { return Status_; }
    const std::string& Body() const { return Body_; }
    std::string TakeBody() { return std::move(Body_); }

private:
    TPart Part_ = TPart::StatusLine;
    std::string Line_;
    int Status_ = 0;
    std::string Body_;
};

// The status of one status line (with or without its line end), as TReplyReader::Status.
int ParseStatusLine(std::string_view line);

} // namespace tolvane
