#include "router/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

struct TReaderCase {
    std::string Reply;
    std::vector<std::string> Lines;
    std::string Cut;
    std::string Body;
    int Status;
};

// Every split of the reply into two pieces reads the same.
TEST(ReplyReaderTest, ReadsTheSameWhereverTheBytesAreSplit) {
    const TReaderCase cases[] = {
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody\r\n\r\n",
         {"HTTP/1.0 200 OK\r\n", "Server: x\r\n", "\r\n"},
         "",
         "body\r\n\r\n",
         200},
        {"HTTP/1.0 401 No\n\nx", {"HTTP/1.0 401 No\n", "\n"}, "", "x", 401},
        {"HTTP/1.0 404 Not Found\r\nServer: x", {"HTTP/1.0 404 Not Found\r\n"}, "Server: x", "", 404},
        {"HTTP/1.0 500", {}, "HTTP/1.0 500", "", 500},
        {"garbage\r\n\r\n\x82\xa0", {"garbage\r\n", "\r\n"}, "", "\x82\xa0", 0},
        {"HTTP/1.0 -1 X\r\n\r\n", {"HTTP/1.0 -1 X\r\n", "\r\n"}, "", "", 0},
        {"", {}, "", "", 0},
    };
    for (const TReaderCase& c : cases) {
        for (std::size_t split = 0; split <= c.Reply.size(); ++split) {
            TReplyReader reader;
            std::vector<std::string> lines;
            const auto sink = [&](std::string_view line) {
                lines.emplace_back(line);
                return true;
            };
            EXPECT_TRUE(reader.Feed(std::string_view(c.Reply).substr(0, split), sink));
            EXPECT_TRUE(reader.Feed(std::string_view(c.Reply).substr(split), sink));
            EXPECT_EQ(reader.Close(), c.Cut) << c.Reply << " split at " << split;
            EXPECT_EQ(lines, c.Lines) << c.Reply << " split at " << split;
            EXPECT_EQ(reader.Body(), c.Body) << c.Reply << " split at " << split;
            EXPECT_EQ(reader.Status(), c.Status) << c.Reply << " split at " << split;
        }
    }
}

TEST(ReplyReaderTest, RefusedLineStopsTheReading) {
    TReplyReader reader;
    int calls = 0;
    EXPECT_FALSE(
        reader.Feed("HTTP/1.0 200 OK\r\nA: 1\r\n\r\nbody", [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reader.Body(), "");
    EXPECT_EQ(reader.Status(), 200);
}

} // namespace
} // namespace tolvane
