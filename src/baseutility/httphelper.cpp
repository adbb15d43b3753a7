/*
 * Reads and builds parts of HTTP messages: text lines, a few headers, bodies, byte ranges and
 * chunked transfer coding, and sorts files by media type. Bodies go through the message's entity,
 * which holds the content stream and its length; setting a body creates the entity when there is
 * none. The chunked stream uses the line reader for its size lines and trailer and reads the data
 * from the same inner stream, so it depends on that reader taking nothing beyond the line end.
 * Media type and class are worked out on first request and then kept in the object.
 */
#include "baseutility/httphelper.h"

#include <strings.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "baseutility/mimetable.h"

namespace
{

// Null text counts as no match, so callers may pass on a missing value untested.
bool BeginsIgnoringCase(const char *text, const char *prefix)
{
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The fields of a Range value may be no longer than this; a longer one is
// refused, so that the file server answers with the whole file.
constexpr size_t kRangeFieldRoom = 31;

// Only lower case letters are skipped, which covers the unit in "bytes=0-499". With punctuation
// the "=" behind it is skipped as well.
bool InSkipSet(unsigned char c, bool withPunctuation)
{
    if (c >= 'a' && c <= 'z')
        return true;
    return withPunctuation && (c == '|' || c == '=' || c == ':');
}

// Reads "<skipped>start-end[/...]": the skipped run must not be empty, the
// start text runs to the first '-', the end text from after it to the first
// '/'. Returns how many of the two texts were found (0, 1 or 2), or -1 when
// one of them is too long to keep.
int ScanRange(const char *value, bool withPunctuation, std::string &start, std::string &end)
{
    // Emptied first because GetBytesRange may scan twice into the same two strings.
    start.clear();
    end.clear();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(value);
    const unsigned char *skip = p;
    while (*p && InSkipSet(*p, withPunctuation))
        ++p;
    if (p == skip)
        return 0;
    const unsigned char *s = p;
    while (*p && *p != '-')
        ++p;
    // No start text: with punctuation skipped, "bytes=-500" is already at its "-" here and gives
    // 0. The second scan, without punctuation, stops at "=" and so finds "=" as start and "500" as
    // end.
    if (p == s)
        return 0;
    start.assign(reinterpret_cast<const char *>(s), static_cast<size_t>(p - s));
    if (start.size() > kRangeFieldRoom)
        return -1;
    if (*p != '-')
        return 1;
    ++p;
    const unsigned char *e = p;
    while (*p && *p != '/')
        ++p;
    // An open range such as "bytes=500-" ends here with 1: start is "500" and end stays empty.
    if (p == e)
        return 1;
    end.assign(reinterpret_cast<const char *>(e), static_cast<size_t>(p - e));
    return end.size() > kRangeFieldRoom ? -1 : 2;
}

// A range bound: -1 when absent, or the number; false when the number does
// not fit a signed 64-bit position.
bool RangeBound(const std::string &text, int64_t *out)
{
    // A lone "=" is what the second scan leaves as start for "bytes=-500", so it means an absent
    // bound just like empty text.
    if (text.empty() || text == "=") {
        *out = -1;
        return true;
    }
    uint64_t value = 0;
    int rc = HttpHelper::StrToUInt64(text.c_str(), &value);
    // Result 1 is a number too large for 64 bits. Result 2, text that does not begin with a
    // number, is not refused; such a bound becomes 0.
    if (rc == 1 || value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    *out = rc == 0 ? static_cast<int64_t>(value) : 0;
    return true;
}

} // namespace

// ---------------------------------------------------------------- lines

int HttpHelper::ReadLine(UInputStream *in, UString &line, int32_t startingSize, int32_t *length)
{
    // Reads up to the next line feed and stores the line without its line end. On failure line is
    // made empty and *length, when given, is 0.
    if (length)
        *length = 0;
    if (!in || startingSize < 1) {
        line.Construct(nullptr);
        return UPNP_E_GENERAL;
    }
    // A size of 1 gives an empty line and success without touching the stream.
    if (startingSize == 1) {
        line.Construct(nullptr);
        return 0;
    }
    std::string text;
    // The size is only a first reservation; a longer line makes the text grow.
    text.reserve(static_cast<size_t>(startingSize));
    for (;;) {
        char c;
        int32_t got = 0;
        // One byte at a time, so nothing behind the line feed is taken from the stream and whoever
        // reads next finds the body intact. A stream that ends before the line feed is an error,
        // and the partial line is dropped.
        if (in->Read(&c, 1, &got) != 0 || got != 1) {
            line.Construct(nullptr);
            return UPNP_E_GENERAL;
        }
        if (c == '\n')
            break;
        // Carriage returns are dropped wherever they stand in the line, not only before the line
        // feed.
        if (c == '\r')
            continue;
        if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) {
            line.Construct(nullptr);
            return UPNP_E_NO_MEMORY;
        }
        text.push_back(c);
    }
    if (line.ConstructN(text.data(), static_cast<int32_t>(text.size())) != 0)
        return UPNP_E_NO_MEMORY;
    if (length)
        *length = static_cast<int32_t>(text.size());
    return 0;
}

// ---------------------------------------------------------------- headers

int HttpHelper::IsKeepAlive(const UHttpMessage &message)
{
    // HTTP/1.1 keeps the connection unless the header begins with "close"; other versions close it
    // unless the header begins with "keep-alive". A missing header leaves the default of the
    // version.
    const UString *connection = message.GetHeaders().GetValue("Connection");
    if (BeginsIgnoringCase(TextOf(message.GetVersion()), "HTTP/1.1"))
        return connection && BeginsIgnoringCase(TextOf(*connection), "close") ? 0 : 1;
    return connection && BeginsIgnoringCase(TextOf(*connection), "keep-alive") ? 1 : 0;
}

int HttpHelper::SetContentType(UHttpMessage &message, const char *text)
{
    return message.GetHeaders().SetHeader("Content-Type", text, 1);
}

int HttpHelper::SetContentLanguage(UHttpMessage &message, const char *text)
{
    return message.GetHeaders().SetHeader("Content-Language", text, 1);
}

int HttpHelper::SetHost(UHttpMessage &message, const char *text)
{
    return message.GetHeaders().SetHeader("Host", text, 1);
}

int HttpHelper::SetContentLength(UHttpMessage &message, uint64_t length)
{
    return message.GetHeaders().SetHeader("Content-Length", std::to_string(length).c_str(), 1);
}

// ---------------------------------------------------------------- bodies

int HttpHelper::SetBody(UHttpMessage &message, const void *bytes, int32_t count)
{
    // An empty body is a success that leaves the message as it was: no entity is created and no
    // Content-Length is set.
    if (count == 0)
        return 0;
    if (count < 0 || !bytes)
        return UPNP_E_GENERAL;
    // The stream works on its own copy, so the caller's buffer need not outlive the call.
    UMemoryStream *stream = UMemoryStream::NewCopy(bytes, count);
    if (!stream)
        return UPNP_E_GENERAL;
    SetContentLength(message, static_cast<uint64_t>(count));
    // SetEntity owns the stream from here on, even when it fails, so it must not be deleted again
    // at this point.
    if (SetEntity(message, stream, static_cast<uint64_t>(count)) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int HttpHelper::SetBodyString(UHttpMessage &message, const UString &text)
{
    return SetBody(message, text.c_str(), text.GetSize());
}

// Takes over the stream: it is deleted on failure and handed to the entity on success. A length of
// 0 means unknown, and the stream is asked for its size. The Content-Length header is not touched
// here.
int HttpHelper::SetEntity(UHttpMessage &message, UInputStream *stream, uint64_t length)
{
    if (!stream)
        return UPNP_E_GENERAL;
    if (length == 0 && stream->GetSize(&length) != 0) {
        delete stream;
        return UPNP_E_GENERAL;
    }
    // An entity already in the message is reused, with its stream and length set anew.
    UHttpEntity *entity = message.GetEntity();
    if (!entity) {
        entity = new (std::nothrow) UHttpEntity();
        if (!entity) {
            delete stream;
            return UPNP_E_GENERAL;
        }
        message.SetEntity(entity);
    }
    entity->SetContentStream(stream);
    entity->SetContentLength(length);
    return 0;
}

int HttpHelper::ReadBody(UHttpMessage &message, UString &out)
{
    UHttpEntity *entity = message.GetEntity();
    UInputStream *stream = entity ? entity->GetContentStream() : nullptr;
    uint64_t remaining = 0;
    // Counts from the stream's current position, so a body that was already read to its end is an
    // error, as an empty one is. out is still unchanged at this point.
    if (!stream || stream->GetRemaining(&remaining) != 0 || remaining == 0)
        return UPNP_E_GENERAL;
    // A UString holds at most 2 GiB; a larger body is not read into one.
    if (remaining > static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - 1))
        return UPNP_E_GENERAL;
    out.Clear();
    int32_t n = static_cast<int32_t>(remaining);
    // Sized first so that the stream can write straight into the string's buffer; afterwards it is
    // cut to the bytes that arrived. A short read with result 0 is therefore a success with a
    // shorter text.
    if (out.resize(n) != 0)
        return UPNP_E_GENERAL;
    int32_t got = 0;
    int rc = stream->Read(const_cast<char *>(out.c_str()), n, &got);
    out.resize(got > 0 ? got : 0);
    return rc;
}

int HttpHelper::GetBodyXml(UHttpMessage &message, UXmlElementNode **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    // *out must be null or a node that may be deleted when the call is made: an old tree is
    // released first, and on failure *out stays null.
    delete *out;
    *out = nullptr;
    UString body;
    if (ReadBody(message, body) != 0)
        return UPNP_E_GENERAL;
    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    if (parser.Parse(body.c_str(), &root) != 0 || !root)
        return UPNP_E_GENERAL;
    *out = root;
    return 0;
}

// ---------------------------------------------------------------- ranges

int HttpHelper::GetBytesRange(const UHttpMessage &message, int64_t *start, int64_t *end)
{
    // Both bounds are -1 until the whole value has been understood, so a failure never leaves half
    // a range behind. "bytes=500-" gives 500 and -1, "bytes=-500" gives -1 and 500.
    if (!start || !end)
        return UPNP_E_GENERAL;
    *start = -1;
    *end = -1;
    const UString *value = message.GetHeaders().GetValue("Range");
    if (!value)
        return UPNP_E_GENERAL;
    std::string s;
    std::string e;
    int found = ScanRange(TextOf(*value), true, s, e);
    // Only a result of 0 is tried again without punctuation; a field that was too long (-1) is
    // refused at once.
    if (found == 0)
        found = ScanRange(TextOf(*value), false, s, e);
    if (found <= 0) {
        UPNP_LOG_DEBUG("unusable Range value");
        return UPNP_E_GENERAL;
    }
    int64_t first = -1;
    int64_t last = -1;
    if (!RangeBound(s, &first) || !RangeBound(e, &last)) {
        UPNP_LOG_DEBUG("unusable Range value");
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("****** s = [%s]  e = [%s]", s.c_str(), e.c_str());
    *start = first;
    *end = last;
    return 0;
}

// Only the beginning is compared, ignoring case: "audio/mpeg" and "Audio/x" give 1, null gives 0.
int HttpHelper::IsAudioMime(const char *mime)
{
    return BeginsIgnoringCase(mime, "audio") ? 1 : 0;
}
int HttpHelper::IsVideoMime(const char *mime)
{
    return BeginsIgnoringCase(mime, "video") ? 1 : 0;
}
int HttpHelper::IsImageMime(const char *mime)
{
    return BeginsIgnoringCase(mime, "image") ? 1 : 0;
}

// Returns 0 for a number, 1 when it does not fit 64 bits and 2 when there is none; *value is 0
// unless the result is 0. Reading stops at the first character that is not a digit, so "12abc" is
// 12.
int HttpHelper::StrToUInt64(const char *text, uint64_t *value)
{
    if (!value)
        return 2;
    *value = 0;
    if (!text)
        return 2;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text < '0' || *text > '9')
        return 2;
    uint64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. For
        // 18446744073709551615 the last digit 5 just passes; a 6 in its place gives 1.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return 1;
        v = v * 10 + digit;
    }
    *value = v;
    return 0;
}

// ---------------------------------------------------------------- chunked bodies

int HttpChunkedInputStream::ParseChunkSize(const char *line, uint64_t *size)
{
    if (!size)
        return UPNP_E_GENERAL;
    *size = 0;
    if (!line)
        return UPNP_E_GENERAL;
    uint64_t value = 0;
    // Hexadecimal digits are gathered from the whole line: "1A" is 1 * 16 + 10 = 26.
    for (const char *p = line; *p; ++p) {
        char c = CharToLower(*p);
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else
            continue; // anything else, blanks included, is passed over
        // Checked before the multiplication by 16, so that no high bits are shifted out.
        if (value > 0x0CCCCCCCCCCCCCCCull || (value >> 63) != 0)
            return UPNP_E_STR_OUT_OF_RANGE;
        value = value * 16 + digit;
    }
    *size = value;
    return 0;
}

int HttpChunkedInputStream::OpenChunk()
{
    UString line;
    int32_t length = 0;
    // Skips up to ten empty lines ahead of the size line; the eleventh line is used whatever it
    // holds.
    for (int skipped = 0;; ++skipped) {
        if (HttpHelper::ReadLine(inner, line, 4096, &length) != 0) {
            UPNP_LOG_DEBUG("failed to read a line");
            return UPNP_E_GENERAL;
        }
        if (length > 0 || skipped >= 10)
            break;
    }
    std::string text(TextOf(line));
    // Cuts off a chunk extension: "1a;name=x" becomes "1a". Left in place, its letters a to f
    // would be read as further digits of the size, because ParseChunkSize only passes over other
    // characters.
    size_t semicolon = text.find(';');
    if (semicolon != std::string::npos && semicolon != 0)
        text.resize(semicolon);
    uint64_t size = 0;
    if (ParseChunkSize(text.c_str(), &size) != 0) {
        UPNP_LOG_DEBUG("bad chunk size line [%s]", text.c_str());
        return UPNP_E_GENERAL;
    }
    if (size > kMaxChunkSize) {
        UPNP_LOG_DEBUG("chunk size above the body limit [%s]", text.c_str());
        return UPNP_E_GENERAL;
    }
    if (size == 0) {
        // The last chunk: drop the trailer up to its empty line.
        for (;;) {
            int rc = HttpHelper::ReadLine(inner, line, 4096, &length);
            if (rc != 0) {
                UPNP_LOG_DEBUG("general error");
                return rc;
            }
            if (length == 0) {
                UPNP_LOG_DEBUG("eos of chunk");
                // Set only once the trailer's empty line has been read, so the inner stream then
                // stands behind the whole body. Later reads return the end at once without
                // touching it.
                ended = true;
                return UPNP_E_END_OF_STREAM;
            }
        }
    }
    chunkOpen = true;
    chunkLeft = size;
    return 0;
}

// Delivers data from one chunk per call, so it may return fewer bytes than wanted; the caller
// repeats until UPNP_E_END_OF_STREAM.
int HttpChunkedInputStream::Read(void *buffer, int32_t wanted, int32_t *got)
{
    if (got)
        *got = 0;
    if (!inner || !buffer || wanted <= 0)
        return UPNP_E_GENERAL;
    if (ended)
        return UPNP_E_END_OF_STREAM;
    if (!chunkOpen) {
        int rc = OpenChunk();
        if (rc != 0)
            return rc;
    }
    // Never reads past the current chunk: with 26 bytes left and 4096 wanted, take is 26. The
    // narrowing cast is reached only when chunkLeft is below wanted and so fits.
    int32_t take = chunkLeft < static_cast<uint64_t>(wanted) ? static_cast<int32_t>(chunkLeft) : wanted;
    int32_t n = 0;
    int rc = inner->Read(buffer, take, &n);
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return rc;
    }
    chunkLeft -= static_cast<uint64_t>(n);
    // The line break behind the chunk's data is read here, so that the next OpenChunk begins at a
    // size line.
    if (chunkLeft == 0) {
        chunkOpen = false;
        UString line;
        int32_t length = 0;
        rc = HttpHelper::ReadLine(inner, line, 4096, &length);
        if (rc != 0) {
            UPNP_LOG_DEBUG("general error");
            return rc;
        }
    }
    if (got)
        *got = n;
    return 0;
}

// ---------------------------------------------------------------- media type

UMediaTypeInfo::UMediaTypeInfo(const char *p)
{
    path.Construct(p ? p : "");
}

const char *UMediaTypeInfo::GetMimeType()
{
    // A flag marks the lookup as done, so it is not repeated whatever its result was.
    if (!mimeFound) {
        mimeType = MimeTypeOfPath(path.c_str());
        mimeFound = true;
    }
    return mimeType;
}

int32_t UMediaTypeInfo::GetMediaClass()
{
    // Gives 1 for video, 2 for audio, 3 for image and -1 for anything else, a null media type
    // included. GetMimeType does its own lookup, so the two methods may be called in either order.
    if (!classFound) {
        const char *mime = GetMimeType();
        if (HttpHelper::IsImageMime(mime))
            mediaClass = 3;
        else if (HttpHelper::IsAudioMime(mime))
            mediaClass = 2;
        else if (HttpHelper::IsVideoMime(mime))
            mediaClass = 1;
        else
            mediaClass = -1;
        classFound = true;
    }
    return mediaClass;
}
