// Arbitrary bytes as a router's reply, arriving in arbitrary pieces: the reader never
// crashes, loses or invents a byte (the lines it hands on, a line cut off by the close and
// the body are the reply again), and the pieces do not change what it reads.
#include "router/reply_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tolvane;

namespace {

struct TRead {
    std::vector<std::string> Lines;
    std::string Cut;
    std::string Body;
    int Status = 0;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Feeds reply in pieces whose sizes cycle through sizes (all of it at once when empty).
TRead ReadInPieces(std::string_view reply, std::string_view sizes) {
    TRead read;
    TReplyReader reader;
    const auto sink = [&](std::string_view line) {
        // A line is whole: one line end, at its end, and nothing after the empty line.
        Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
        Check(reader.Part() != TReplyReader::TPart::Body);
        read.Lines.emplace_back(line);
        return true;
    };
    std::size_t at = 0;
    for (std::size_t i = 0; at < reply.size(); ++i) {
        const std::size_t size =
            sizes.empty() ? reply.size() : 1 + static_cast<unsigned char>(sizes[i % sizes.size()]);
        const std::string_view piece = reply.substr(at, size);
        Check(reader.Feed(piece, sink));
        at += piece.size();
    }
    read.Cut = reader.Close();
    read.Body = reader.Body();
    read.Status = reader.Status();
    Check(read.Cut.find('\n') == std::string::npos);
    Check(read.Cut.empty() || read.Body.empty());
    return read;
}

} // namespace

// The first byte says how many of the following bytes are piece sizes; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty())
        return 0;
    const std::size_t count =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16, input.size() - 1);
    const std::string_view sizes = input.substr(1, count);
    const std::string_view reply = input.substr(1 + count);

    const TRead whole = ReadInPieces(reply, {});
    const TRead pieces = ReadInPieces(reply, sizes);
    const TRead bytes = ReadInPieces(reply, std::string_view("\0", 1));

    std::string again;
    for (const std::string& line : whole.Lines)
        again += line;
    Check(again + whole.Cut + whole.Body == reply);
    Check(whole.Status >= 0);
    const std::string_view first = whole.Lines.empty() ? std::string_view(whole.Cut) : whole.Lines[0];
    Check(whole.Status == ParseStatusLine(first));
    // The body begins only after an empty line.
    if (!whole.Body.empty())
        Check(whole.Lines.size() >= 2 && (whole.Lines.back() == "\r\n" || whole.Lines.back() == "\n"));

    for (const TRead* other : {&pieces, &bytes}) {
        Check(other->Lines == whole.Lines && other->Cut == whole.Cut && other->Body == whole.Body &&
              other->Status == whole.Status);
    }

    // A sink that refuses a line stops the reading right there.
    if (!whole.Lines.empty()) {
        const std::size_t stopAt = static_cast<unsigned char>(input[0]) % whole.Lines.size();
        TReplyReader reader;
        std::size_t seen = 0;
        const bool went = reader.Feed(reply, [&](std::string_view line) {
            Check(line == whole.Lines[seen]);
            return seen++ != stopAt;
        });
        Check(!went && seen == stopAt + 1 && reader.Body().empty());
    }
    return 0;
}
