// Request assembly fed byte by byte and in pieces, as a socket delivers it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "baseutility/uhttpmessage.h"
#include "baseutility/ustream.h"
#include "upnp/httpserver/httprequestassembler.h"

namespace
{

// Checks how HttpRequestAssembler turns raw bytes into a request. Feed gets the wire bytes from
// their beginning on each call, with a growing length, not just the newest piece. A table of
// requests runs through FeedInSteps at several step sizes; those that complete are taken out and
// their body is read back and compared. Two more tests pin the byte at which a request completes
// and the reuse of an assembler after Reset.
std::string Body(UHttpRequest *r)
{
    std::string out;
    UInputStream *s = r && r->GetEntity() ? r->GetEntity()->GetContentStream() : nullptr;
    char piece[4096];
    int32_t got = 0;
    while (s && s->Read(piece, sizeof piece, &got) == 0 && got > 0)
        out.append(piece, static_cast<size_t>(got));
    return out;
}

// Feeds the bytes in pieces of `step`; returns the first outcome that is not
// "incomplete" and how many bytes had been given by then.
int32_t FeedInSteps(HttpRequestAssembler &a, const std::string &bytes, size_t step, size_t *given)
{
    // The step must be above zero, or n would never grow. The last piece is cut to what is left:
    // 60 bytes in steps of 7 are offered as 7, 14 and so on to 56, then 60.
    for (size_t n = step;; n += step) {
        if (n > bytes.size())
            n = bytes.size();
        int32_t rc = a.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(n));
        if (rc != HttpRequestAssembler::kIncomplete || n == bytes.size()) {
            *given = n;
            return rc;
        }
    }
}

// An outcome is 0 for incomplete, 1 for complete, or the HTTP status of a refusal. The last two
// fields are compared only for requests that complete.
struct Case {
    const char *name;
    std::string wire;
    int32_t outcome;
    std::string body; // decoded body when complete
    size_t consumed;  // request end when complete
};

TEST(HttpRequestAssemblerTest, AssemblesWhateverThePieces)
{
    const std::string chunked = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5;ext=1\r\nhello\r\n\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";
    // The oversized bodies are one byte over 4194304 (0x400000), in a length, in one chunk size,
    // or only in the sum of two chunks. An end of 42 is 18 bytes of request line, 21 of header and
    // empty line, and 3 of body.
    const Case cases[] = {
        {"no body", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", 1, "", 28},
        {"content length", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 1, "abc", 42},
        {"next request behind", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n\r\n", 1,
         "abc", 42},
        {"chunked with extension, empty line and trailer", chunked + "GET", 1, "hello world", chunked.size()},
        {"length not a number never completes", "POST /a HTTP/1.1\r\nContent-Length: x\r\n\r\nabc", 0, "", 0},
        {"other transfer coding never completes", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc", 0,
         "", 0},
        {"length past the cap", "POST /a HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", 413, "", 0},
        {"length past 64 bits", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413,
         "", 0},
        {"chunks past the cap",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" + std::string(0x400000, 'x') +
             "\r\n1\r\n",
         413, "", 0},
        {"one chunk past the cap", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n", 413,
         "", 0},
        {"head past the cap", "GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'x') + "\r\n\r\n", 431, "", 0},
    };
    for (const Case &c : cases) {
        for (size_t step : {size_t{1}, size_t{7}, c.wire.size()}) {
            // Byte steps over the 4 MB chunked case would mean over four million calls of Feed, so
            // that case runs only with the larger steps.
            if (step == 1 && c.wire.size() > 100000)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step));
            HttpRequestAssembler a;
            size_t given = 0;
            int32_t rc = FeedInSteps(a, c.wire, step, &given);
            EXPECT_EQ(rc, c.outcome);
            if (rc != HttpRequestAssembler::kComplete)
                continue;
            std::unique_ptr<UHttpRequest> r(a.TakeRequest());
            ASSERT_TRUE(r);
            // With another request behind, the largest step offers all 60 bytes at once, yet the
            // count must stay at 42, where the next request starts.
            EXPECT_EQ(static_cast<size_t>(a.GetConsumed()), c.consumed);
            EXPECT_EQ(Body(r.get()), c.body);
        }
    }
}

TEST(HttpRequestAssemblerTest, CompletesOnlyOnceTheWholeBodyIsIn)
{
    const std::string wire = "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789";
    HttpRequestAssembler a;
    // The head is 40 bytes and the body 10, so lengths 0 to 49 must stay incomplete and 50
    // completes.
    for (size_t n = 0; n < wire.size(); ++n)
        ASSERT_EQ(a.Feed(reinterpret_cast<const uint8_t *>(wire.data()), static_cast<int32_t>(n)), 0) << n;
    EXPECT_EQ(a.Feed(reinterpret_cast<const uint8_t *>(wire.data()), static_cast<int32_t>(wire.size())), 1);
}

TEST(HttpRequestAssemblerTest, RequestWithoutHostGetsLocalhostAndResetStartsOver)
{
    const std::string first = "GET /x HTTP/1.1\r\n\r\n";
    HttpRequestAssembler a;
    ASSERT_EQ(a.Feed(reinterpret_cast<const uint8_t *>(first.data()), static_cast<int32_t>(first.size())), 1);
    std::unique_ptr<UHttpRequest> r(a.TakeRequest());
    EXPECT_STREQ(r->GetUrl().GetHost().c_str(), "localhost");
    // The first request has already been taken and belongs to r, so it outlives the reset.
    a.Reset();
    const std::string second = "GET /y HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_EQ(a.Feed(reinterpret_cast<const uint8_t *>(second.data()), static_cast<int32_t>(second.size())),
              1);
    r.reset(a.TakeRequest());
    EXPECT_STREQ(r->GetUrl().GetPath().c_str(), "/y");
}

} // namespace
