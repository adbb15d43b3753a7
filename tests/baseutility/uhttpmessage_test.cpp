// HTTP messages: start lines, headers, keep-alive, bodies, chunked decoding,
// byte ranges and the media class of a path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseutility/httphelper.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uxml.h"

namespace
{

// An unset string may have a null c_str, which must not reach the std::string constructor; it is
// treated as empty.
std::string Text(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), s.GetSize()) : std::string();
}

// The stream holds its own copy of the bytes, and the caller deletes it.
UMemoryStream *StreamOf(const std::string &bytes)
{
    return UMemoryStream::NewCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Takes the whole buffer directly, so the stream's read position plays no part.
std::string Written(UMemoryStream *s)
{
    return std::string(reinterpret_cast<const char *>(s->GetBuffer().GetData()),
                       static_cast<size_t>(s->GetBuffer().GetSize()));
}

// Returns the parser's code and hands the request to the caller, who deletes it. The input stream
// is gone by then, so callers look at the start line and headers but not at a body.
int ParseRequest(const std::string &text, UHttpRequest **out, const UNetAddr *local = nullptr)
{
    UMemoryStream *in = StreamOf(text);
    int rc = UHttpRequest::CreateFromStream(in, local, out);
    delete in;
    return rc;
}

TEST(HttpHeaders, FoldingCaseAndOrder)
{
    UHttpRequest *r = nullptr;
    ASSERT_EQ(ParseRequest("GET / HTTP/1.1\r\n"
                           "X-Fold: a\r\n"
                           " b\r\n"
                           "\tc\r\n"
                           "X-Blanks:   v  \r\n"
                           "X-Space : s\r\n"
                           "no colon line\r\n"
                           ":value without name\r\n"
                           "Dup: 1\r\n"
                           "dup: 2\r\n"
                           "Connection: keep-alive\r\n"
                           "\r\n"
                           "body",
                           &r),
              0);
    UHttpHeaders &h = r->GetHeaders();
    // Continuation lines are joined without their leading blank or tab, so "a", " b" and "\tc"
    // become "abc".
    EXPECT_EQ(Text(*h.GetValue("x-fold")), "abc");
    // Blanks before a value are removed, while those after it are kept.
    EXPECT_EQ(Text(*h.GetValue("X-BLANKS")), "v  ");
    // A blank before the colon stays part of the name, so the header is found only with that
    // blank.
    EXPECT_EQ(h.Find("X-Space"), nullptr);
    EXPECT_NE(h.Find("X-Space "), nullptr);
    // The line without a colon and the one with an empty name are dropped. Both Dup headers count,
    // which gives X-Fold, X-Blanks, "X-Space ", Dup, dup and Connection.
    EXPECT_EQ(h.GetCount(), 6);
    // Lookup ignores case and returns the first of several equal names. The second one can still
    // be reached by its index, 4.
    EXPECT_EQ(Text(*h.GetValue("DUP")), "1");
    EXPECT_EQ(Text(h.GetAt(4)->GetValue()), "2");

    // With a last argument of 0 an existing header is kept and the call still returns 0, so the
    // code doesn't tell whether the value was taken. With 1 the value is replaced in place and the
    // count stays the same.
    EXPECT_EQ(h.SetHeader("connection", "close", 0), 0);
    EXPECT_EQ(Text(*h.GetValue("Connection")), "keep-alive");
    EXPECT_EQ(h.SetHeader("connection", "close", 1), 0);
    EXPECT_EQ(Text(*h.GetValue("Connection")), "close");
    EXPECT_EQ(h.GetCount(), 6);
    // The 0 protects existing headers only; a missing one is added.
    EXPECT_EQ(h.SetHeader("New", "n", 0), 0);
    EXPECT_EQ(h.GetCount(), 7);
    EXPECT_EQ(h.Find(nullptr), nullptr);
    delete r;
}

TEST(HttpRequest, RequestLines)
{
    // The path is percent-decoded, so "/a%20b" becomes "/a b", but the query stays raw as
    // "a=%41&b". An absolute URL in the request line wins over the Host header. Without either,
    // the host is the local address if one was given, and otherwise localhost with port 80. The
    // method keeps its case, and words after the version are ignored.
    struct Row {
        const char *text;
        bool withLocal;
        int rc;
        const char *method, *path, *query, *host;
        int port;
    } rows[] = {
        {"GET /a%20b HTTP/1.1\r\nHost: 10.0.0.2:8080\r\n\r\n", false, 0, "GET", "/a b", "", "10.0.0.2", 8080},
        {"GET /x HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n", false, 0, "GET", "/x", "", "10.0.0.2", 80},
        {"GET /x HTTP/1.1\r\n\r\n", false, 0, "GET", "/x", "", "localhost", 80},
        {"GET /x HTTP/1.1\r\n\r\n", true, 0, "GET", "/x", "", "192.168.1.10", 25554},
        {"POST /ctl?a=%41&b HTTP/1.0\r\nHost: h\r\n\r\n", false, 0, "POST", "/ctl", "a=%41&b", "h", 80},
        {"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n\r\n", false, 0, "M-SEARCH", "*", "",
         "239.255.255.250", 1900},
        {"GET http://dev:49152/d.xml HTTP/1.1\r\nHost: other\r\n\r\n", false, 0, "GET", "/d.xml", "", "dev",
         49152},
        {"get /lower HTTP/1.1 extra words\r\n\r\n", false, 0, "get", "/lower", "", "localhost", 80},
        {"GET /only-one-blank\r\n\r\n", false, -10600, nullptr, nullptr, nullptr, nullptr, 0},
        {"GET\r\n\r\n", false, -10600, nullptr, nullptr, nullptr, nullptr, 0},
        {"", false, -10200, nullptr, nullptr, nullptr, nullptr, 0},
    };
    UNetAddr local;
    local.Construct("192.168.1.10", 25554);
    for (const Row &row : rows) {
        // Reset for every row, so the check below proves that a failed parse leaves the pointer
        // null and there is nothing to delete.
        UHttpRequest *r = nullptr;
        EXPECT_EQ(ParseRequest(row.text, &r, row.withLocal ? &local : nullptr), row.rc) << row.text;
        if (row.rc != 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr) << row.text;
        EXPECT_EQ(Text(r->GetMethod()), row.method) << row.text;
        EXPECT_EQ(Text(r->GetUrl().GetPath()), row.path) << row.text;
        EXPECT_EQ(Text(r->GetUrl().GetQuery()), row.query) << row.text;
        EXPECT_EQ(Text(r->GetUrl().GetHost()), row.host) << row.text;
        EXPECT_EQ(r->GetUrl().GetPort(), row.port) << row.text;
        delete r;
    }
}

TEST(HttpRequest, WritesStartLineHeadersAndBlankLine)
{
    UUrl *url = UUrl::NewFromString("http://192.168.1.20:49152/AVTransport/control?x=a b#f", 0, 80);
    ASSERT_NE(url, nullptr);
    UHttpRequest *r = UHttpRequest::New(*url, "POST", "HTTP/1.1");
    HttpHelper::SetHost(*r, "192.168.1.20:49152");
    HttpHelper::SetContentType(*r, "text/xml; charset=\"utf-8\"");
    UMemoryStream *out = UMemoryStream::New(0);
    // With 0 the start line holds just path and query; the fragment is left out, and the blank in
    // the query is written as %20.
    EXPECT_EQ(r->Write(out, 0), 0);
    EXPECT_EQ(Written(out), "POST /AVTransport/control?x=a%20b HTTP/1.1\r\n"
                            "Host: 192.168.1.20:49152\r\n"
                            "Content-Type: text/xml; charset=\"utf-8\"\r\n\r\n");
    UMemoryStream *absolute = UMemoryStream::New(0);
    // With 1 the full URL is written, and here the fragment is included.
    EXPECT_EQ(r->Write(absolute, 1), 0);
    EXPECT_EQ(Written(absolute).substr(0, 64),
              "POST http://192.168.1.20:49152/AVTransport/control?x=a%20b#f HTT");
    delete absolute;
    delete out;
    delete r;
    delete url;
}

TEST(HttpResponse, StatusLines)
{
    // Two blanks are required: "HTTP/1.1 206 " is accepted with an empty reason, while "HTTP/1.1
    // 200" fails. The status is read up to the first character that is no digit, so "2x0" gives 2
    // and "abc" gives 0, but the four digits of "2000" are refused.
    struct Row {
        const char *line;
        int rc;
        int status;
        const char *reason;
        const char *version;
    } rows[] = {
        {"HTTP/1.1 200 OK", 0, 200, "OK", "HTTP/1.1"},
        {"HTTP/1.0 404 Not Found", 0, 404, "Not Found", "HTTP/1.0"},
        {"HTTP/1.1 206 ", 0, 206, "", "HTTP/1.1"},
        {"HTTP/1.1 2x0 Odd", 0, 2, "Odd", "HTTP/1.1"},
        {"HTTP/1.1 abc Odd", 0, 0, "Odd", "HTTP/1.1"},
        {"HTTP/1.1 200", -10599, 0, nullptr, nullptr},
        {"HTTP/1.1 2000 OK", -10599, 0, nullptr, nullptr},
        {"HTTP/1.1", -10599, 0, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        UMemoryStream *in = StreamOf(std::string(row.line) + "\r\nContent-Length: 3\r\n\r\nabc");
        UHttpResponse *r = nullptr;
        EXPECT_EQ(UHttpResponse::CreateFromStream(in, &r), row.rc) << row.line;
        if (row.rc == 0) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->GetStatus(), row.status) << row.line;
            EXPECT_EQ(Text(r->GetReason()), row.reason) << row.line;
            EXPECT_EQ(Text(r->GetStatusVersion()), row.version) << row.line;
            EXPECT_EQ(Text(*r->GetHeaders().GetValue("content-length")), "3");
        } else {
            EXPECT_EQ(r, nullptr);
        }
        // For failing rows the pointer is null, and deleting null does nothing.
        delete r;
        delete in;
    }
}

TEST(HttpResponse, WritesStatusLineAndContentRange)
{
    UHttpResponse *r = UHttpResponse::New(206, "Partial Content", "HTTP/1.1");
    EXPECT_EQ(r->SetContentRange(0, 99, 1000), 0);
    // The second call replaces the first, so one Content-Range header is written. 5368709120 is 5
    // GiB and would not fit in 32 bits.
    EXPECT_EQ(r->SetContentRange(5368709120ull, 5368709129ull, 5368709130ull), 0);
    UMemoryStream *out = UMemoryStream::New(0);
    EXPECT_EQ(r->Write(out), 0);
    EXPECT_EQ(
        Written(out),
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5368709120-5368709129/5368709130\r\n\r\n");
    delete out;
    // A response built without values has status -1 and empty texts, yet writing it still gives a
    // start line with both blanks.
    UHttpResponse unset;
    UMemoryStream *out2 = UMemoryStream::New(0);
    unset.Write(out2);
    EXPECT_EQ(Written(out2), " -1 \r\n\r\n");
    delete out2;
    delete r;
}

TEST(HttpHelperTest, KeepAlive)
{
    // HTTP/1.1 keeps the connection unless told to close, and HTTP/1.0 closes it unless told to
    // keep it. The Connection value is compared without regard to case.
    struct Row {
        const char *request;
        int keepAlive;
    } rows[] = {
        {"GET / HTTP/1.1\r\n\r\n", 1},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nConnection: CLOSE\r\n\r\n", 0},
        {"GET / http/1.1\r\nConnection: Keep-Alive\r\n\r\n", 1},
        {"GET / HTTP/1.0\r\n\r\n", 0},
        {"GET / HTTP/1.0\r\nConnection: KEEP-ALIVE\r\n\r\n", 1},
        {"GET / HTTP/1.0\r\nConnection: close\r\n\r\n", 0},
    };
    for (const Row &row : rows) {
        UHttpRequest *r = nullptr;
        ASSERT_EQ(ParseRequest(row.request, &r), 0);
        EXPECT_EQ(HttpHelper::IsKeepAlive(*r), row.keepAlive) << row.request;
        delete r;
    }
}

TEST(HttpHelperTest, BodiesAndXml)
{
    UHttpResponse *r = UHttpResponse::New(200, "OK", "HTTP/1.1");
    UString body;
    // A message without an entity has no body to read, which is an error and not an empty text.
    EXPECT_EQ(HttpHelper::ReadBody(*r, body), -10200);
    // A length of 0 succeeds but creates no entity.
    EXPECT_EQ(HttpHelper::SetBody(*r, "x", 0), 0);
    EXPECT_EQ(r->GetEntity(), nullptr);
    std::string xml = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"urn:s\"><s:Body>ok</s:Body></s:Envelope>";
    EXPECT_EQ(HttpHelper::SetBody(*r, xml.data(), static_cast<int32_t>(xml.size())), 0);
    // SetBody keeps the Content-Length header and the length in the entity in step with the data.
    EXPECT_EQ(Text(*r->GetHeaders().GetValue("Content-Length")), std::to_string(xml.size()));
    EXPECT_EQ(r->GetEntity()->GetContentLength(), xml.size());
    UXmlElementNode *root = nullptr;
    EXPECT_EQ(HttpHelper::GetBodyXml(*r, &root), 0);
    ASSERT_NE(root, nullptr);
    // The local name leaves out the namespace prefix, here "s:". The caller owns the returned tree
    // and deletes it.
    EXPECT_EQ(Text(root->GetLocalName()), "Envelope");
    delete root;

    UString text;
    text.Construct("not xml");
    EXPECT_EQ(HttpHelper::SetBodyString(*r, text), 0);
    EXPECT_EQ(HttpHelper::ReadBody(*r, body), 0);
    EXPECT_EQ(Text(body), "not xml");
    // The body is set again because ReadBody has already read the previous one.
    EXPECT_EQ(HttpHelper::SetBodyString(*r, text), 0);
    root = nullptr;
    // Text that doesn't parse gives an error and leaves the root null, so there is no tree to
    // delete.
    EXPECT_EQ(HttpHelper::GetBodyXml(*r, &root), -10200);
    EXPECT_EQ(root, nullptr);
    delete r;
}

TEST(HttpEntity, LengthsAndRanges)
{
    UHttpRequest *r = nullptr;
    // The length is 5 GiB, past 32 bits, and has an extra leading blank that must be skipped.
    ASSERT_EQ(ParseRequest("PUT / HTTP/1.1\r\nContent-Length:  5368709120\r\nContent-Type: video/mp4\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n",
                           &r),
              0);
    UHttpEntity entity;
    EXPECT_EQ(entity.Construct(r->GetHeaders()), 0);
    EXPECT_TRUE(entity.HasLength());
    EXPECT_EQ(entity.GetContentLength(), 5368709120ull);
    EXPECT_EQ(Text(entity.GetContentType()), "video/mp4");
    EXPECT_EQ(Text(entity.GetTransferEncoding()), "chunked");
    delete r;
    r = nullptr;

    // Twenty nines exceed the largest 64-bit value, about 1.8 * 10^19, so building the entity
    // fails instead of wrapping to a smaller length.
    ASSERT_EQ(ParseRequest("PUT / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", &r), 0);
    UHttpEntity overflow;
    EXPECT_EQ(overflow.Construct(r->GetHeaders()), -10200);
    delete r;
    r = nullptr;
    ASSERT_EQ(ParseRequest("PUT / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", &r), 0);
    UHttpEntity notNumber;
    EXPECT_EQ(notNumber.Construct(r->GetHeaders()), 0);
    // A value without digits still counts as a given length, namely 0, so HasLength alone doesn't
    // show that the header held a number.
    EXPECT_TRUE(notNumber.HasLength());
    EXPECT_EQ(notNumber.GetContentLength(), 0u);
    delete r;
    r = nullptr;

    UHttpEntity e;
    uint64_t s = 0, en = 0, t = 0;
    // Code 5 means that no range has been set.
    EXPECT_EQ(e.GetRange(&s, &en, &t), 5);
    // The start may not lie behind the end, and in the next call the end may not lie past the
    // total. Both are refused with code 2 and leave the range unset.
    EXPECT_EQ(e.SetRange(10, 5, 100), 2);
    EXPECT_EQ(e.SetRange(0, 200, 100), 2);
    EXPECT_EQ(e.GetRange(&s, &en, &t), 5);
    // The end is inclusive, so 0 to 99 covers all 100 bytes.
    EXPECT_EQ(e.SetRange(0, 99, 100), 0);
    EXPECT_EQ(e.GetRange(&s, &en, &t), 0);
    EXPECT_EQ(en, 99u);
}

TEST(HttpHelperTest, ByteRanges)
{
    // A missing side is given as -1. For "bytes=-500" the start is -1 and the end holds 500, which
    // in HTTP means the last 500 bytes and not position 500. Of several ranges the first is taken,
    // and a total after a slash is ignored. 9223372036854775808 is one more than int64_t can hold,
    // so it is refused.
    struct Row {
        const char *value; // null: no Range header
        int rc;
        int64_t start, end;
    } rows[] = {
        {"bytes=100-199", 0, 100, 199},
        {"bytes=100-", 0, 100, -1},
        {"bytes=-500", 0, -1, 500},
        {"bytes=0-0", 0, 0, 0},
        {"bytes=5368709120-5368709129/6000000000", 0, 5368709120, 5368709129},
        {"bytes=0-10,20-30", 0, 0, 10},
        {"bytes=x-1", 0, 0, 1}, // letters skipped by the second form: start text "=x" is no number
        {nullptr, -10200, -1, -1},
        {"", -10200, -1, -1},
        {"Bytes=1-2", -10200, -1, -1},
        {"100-200", -10200, -1, -1},
        {"bytes=0000000000000000000000000000100-1", 0, 100, 1},       // 31 characters fit
        {"bytes=00000000000000000000000000000100-1", -10200, -1, -1}, // 32 do not
        {"bytes=1-00000000000000000000000000000100", -10200, -1, -1},
        {"bytes=99999999999999999999-", -10200, -1, -1},
        {"bytes=9223372036854775808-", -10200, -1, -1},
    };
    for (const Row &row : rows) {
        std::string text = "GET /f HTTP/1.1\r\n";
        // A null row sends no Range header at all, whereas an empty string sends one with an empty
        // value. Both must fail.
        if (row.value)
            text += std::string("Range: ") + row.value + "\r\n";
        UHttpRequest *r = nullptr;
        ASSERT_EQ(ParseRequest(text + "\r\n", &r), 0);
        // Starting from 7 shows that a failing call writes -1 to both results itself.
        int64_t start = 7, end = 7;
        const char *label = row.value ? row.value : "none";
        EXPECT_EQ(HttpHelper::GetBytesRange(*r, &start, &end), row.rc) << label;
        EXPECT_EQ(start, row.start) << label;
        EXPECT_EQ(end, row.end) << label;
        delete r;
    }
}

TEST(HttpHelperTest, NumbersAndMimeClasses)
{
    uint64_t v = 9;
    // Leading blanks and tabs are skipped, and reading stops at the first character that is no
    // digit.
    EXPECT_EQ(HttpHelper::StrToUInt64(" \t42x", &v), 0);
    EXPECT_EQ(v, 42u);
    // Having no digit at all is code 2, and the result is set to 0 instead of keeping its old
    // value.
    EXPECT_EQ(HttpHelper::StrToUInt64("x42", &v), 2);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(HttpHelper::StrToUInt64("18446744073709551615", &v), 0);
    EXPECT_EQ(v, UINT64_MAX);
    // This is one more than UINT64_MAX, which gives code 1 and so can be told apart from a text
    // without digits.
    EXPECT_EQ(HttpHelper::StrToUInt64("18446744073709551616", &v), 1);

    EXPECT_EQ(HttpHelper::IsAudioMime("AUDIO/mpeg"), 1);
    EXPECT_EQ(HttpHelper::IsVideoMime("video/mp4"), 1);
    EXPECT_EQ(HttpHelper::IsImageMime("text/html"), 0);
    EXPECT_EQ(HttpHelper::IsImageMime(nullptr), 0);

    // The file extension decides, without regard to case. An unknown or missing one gives
    // "application/unknown" and class -1.
    struct Row {
        const char *path;
        const char *mime;
        int mediaClass;
    } rows[] = {
        {"/music/song.MP3", "audio/mpeg", 2},  {"clip.avi", "video/mpeg", 1},
        {"photo.jpeg", "image/jpeg", 3},       {"notes.txt", "application/unknown", -1},
        {"README", "application/unknown", -1},
    };
    for (const Row &row : rows) {
        UMediaTypeInfo info(row.path);
        EXPECT_STREQ(info.GetMimeType(), row.mime) << row.path;
        EXPECT_EQ(info.GetMediaClass(), row.mediaClass) << row.path;
        // Asked a second time because a repeated call must give the same answer.
        EXPECT_EQ(info.GetMediaClass(), row.mediaClass) << row.path;
    }
}

// Decodes a whole chunked body with reads of the given size.
int DecodeChunked(const std::string &encoded, int32_t readSize, std::string *decoded)
{
    UMemoryStream *inner = StreamOf(encoded);
    HttpChunkedInputStream chunked(inner);
    std::vector<char> buffer(static_cast<size_t>(readSize));
    int rc;
    for (;;) {
        int32_t got = 0;
        rc = chunked.Read(buffer.data(), readSize, &got);
        // A read that ends the body reports a nonzero code too, so the loop stops for the end and
        // for errors alike. The caller tells them apart by the returned code, -10209 being the
        // end.
        if (rc != 0)
            break;
        decoded->append(buffer.data(), static_cast<size_t>(got));
    }
    // The decoder doesn't own its inner stream, so the stream is deleted here. It goes while the
    // decoder is still in scope, so the decoder's destructor must not use it.
    delete inner;
    return rc;
}

// Covers the awkward forms: a size followed by an extension, a stray blank line between chunks, a
// size with letters that are not hex digits, and a trailer after the last chunk. In "1zz0" the z's
// are skipped, which gives 0x10, or 16 bytes.
const char kChunkedBody[] = "5\r\nhello\r\n"
                            "7;name=value\r\n, world\r\n"
                            "\r\n"
                            "1zz0\r\n0123456789abcdef\r\n"
                            "0\r\nX-Trailer: t\r\n\r\n";
// The chunks hold 5, 7 and 16 bytes, 28 in all.
const char kChunkedPlain[] = "hello, world0123456789abcdef";

TEST(HttpChunked, DecodesWhateverTheReadSize)
{
    // The sizes run from a single byte to more than the whole 28 bytes, so reads end inside
    // chunks, at their borders and beyond the end.
    for (int32_t size = 1; size <= 40; ++size) {
        std::string decoded;
        EXPECT_EQ(DecodeChunked(kChunkedBody, size, &decoded), -10209) << size;
        EXPECT_EQ(decoded, kChunkedPlain) << size;
    }
}

TEST(HttpChunked, SplitBetweenTwoReadsAtEveryByte)
{
    const std::string plain = kChunkedPlain;
    for (size_t k = 1; k < plain.size(); ++k) {
        UMemoryStream *inner = StreamOf(kChunkedBody);
        HttpChunkedInputStream chunked(inner);
        std::string decoded;
        char buffer[64];
        // The first k bytes are read separately and the rest with a large buffer, which puts a
        // break between reads after every position in the plain text.
        size_t want = k;
        int rc;
        for (;;) {
            int32_t got = 0;
            rc = chunked.Read(buffer, static_cast<int32_t>(want), &got);
            if (rc != 0)
                break;
            decoded.append(buffer, static_cast<size_t>(got));
            // A read may return less than asked for, so the request is cut to what is still
            // missing up to k before switching to the full buffer.
            want = decoded.size() < k ? k - decoded.size() : sizeof buffer;
        }
        EXPECT_EQ(rc, -10209) << k;
        EXPECT_EQ(decoded, plain) << k;
        // After the end, the stream stays at its end.
        int32_t got = 5;
        // A further read reports the end again and sets the count to 0, instead of trying to parse
        // what follows the trailer.
        EXPECT_EQ(chunked.Read(buffer, 1, &got), -10209);
        EXPECT_EQ(got, 0);
        delete inner;
    }
}

// An inner stream that hands out at most `step` bytes per read, as a socket
// buffer filled piece by piece would.
class TrickleStream : public UMemoryStream
{
public:
    explicit TrickleStream(int32_t step) : step(step) {}
    int Read(void *buffer, int32_t n, int32_t *got) override
    {
        // Capping the request makes short reads happen although more data is waiting in the
        // stream.
        return UMemoryStream::Read(buffer, n < step ? n : step, got);
    }
    int32_t step;
};

TEST(HttpChunked, InnerStreamGivingFewBytesPerRead)
{
    const std::string body = kChunkedBody;
    // Small steps split size lines, line ends and chunk data across inner reads, so the decoder
    // has to keep its state from one read to the next.
    for (int32_t step = 1; step <= 9; ++step) {
        TrickleStream inner(step);
        ASSERT_EQ(inner.WriteBytes(body.data(), static_cast<int32_t>(body.size())), 0);
        HttpChunkedInputStream chunked(&inner);
        std::string decoded;
        char buffer[64];
        int rc;
        // A successful read may bring few bytes, so many rounds are normal. The bound stops a
        // decoder that returns success forever without advancing.
        for (int guard = 0; guard < 1000; ++guard) {
            int32_t got = 0;
            rc = chunked.Read(buffer, sizeof buffer, &got);
            if (rc != 0)
                break;
            decoded.append(buffer, static_cast<size_t>(got));
        }
        EXPECT_EQ(rc, -10209) << step;
        EXPECT_EQ(decoded, kChunkedPlain) << step;
    }
}

TEST(HttpChunked, BadSizesFail)
{
    // The limit is inclusive: 0x400000 is taken and 0x400001 is refused. A chunk with less data
    // than announced still delivers what is there, and empty input gives -10200, not the -10209 of
    // a proper end.
    struct Row {
        const char *body;
        int rc;
    } rows[] = {
        {"400000\r\nx", 0}, // 4 MiB is the largest chunk taken
        {"400001\r\nx", -10200},
        {"fffffffffffffffffff\r\nx", -10200}, // past 64 bits
        {"5\r\nhel", 0},                      // short data still reads
        {"", -10200},
    };
    for (const Row &row : rows) {
        UMemoryStream *inner = StreamOf(row.body);
        HttpChunkedInputStream chunked(inner);
        char buffer[8];
        int32_t got = 0;
        EXPECT_EQ(chunked.Read(buffer, sizeof buffer, &got), row.rc) << row.body;
        delete inner;
    }
    uint64_t size = 0;
    // The leading blank is skipped, capital digits count, and parsing stops at the semicolon,
    // which leaves 0x1A, or 26.
    EXPECT_EQ(HttpChunkedInputStream::ParseChunkSize(" 1A;x \r\n", &size), 0);
    EXPECT_EQ(size, 0x1Au);
    EXPECT_EQ(HttpChunkedInputStream::ParseChunkSize("fffffffffffffffff", &size), -10805);
    // Sixteen f's would fit in 64 bits but are refused, while cccccccccccccccf is accepted, so the
    // bound of the parser lies below UINT64_MAX.
    EXPECT_EQ(HttpChunkedInputStream::ParseChunkSize("ffffffffffffffff", &size), -10805);
    EXPECT_EQ(HttpChunkedInputStream::ParseChunkSize("cccccccccccccccf", &size), 0);
    EXPECT_EQ(size, 0xCCCCCCCCCCCCCCCFull);

    UMemoryStream *inner = StreamOf(kChunkedBody);
    HttpChunkedInputStream chunked(inner);
    uint64_t p = 0;
    // The decoder reads forward only, so seeking and asking for the position both fail with
    // -10205.
    EXPECT_EQ(chunked.Seek64(0), -10205);
    EXPECT_EQ(chunked.GetPosition(&p), -10205);
    EXPECT_EQ(chunked.GetSize(&p), 0);
    // The size is that of the encoded bytes in the inner stream, not of the 28 decoded ones. The 1
    // taken off is the terminator of the array.
    EXPECT_EQ(p, sizeof kChunkedBody - 1);
    delete inner;
}

} // namespace
