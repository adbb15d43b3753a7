/*
 * Parses, stores and rebuilds URLs, and escapes or unescapes their text. A URL string passes
 * through ParseScheme for the scheme, then UUrl::Construct for host and port, then SetPathPlus for
 * path, query and fragment. Path and fragment are stored decoded, while the query stays as it was
 * written. ToRequestString escapes the three again with a set for each, and the ToString methods
 * put scheme, host and port in front. The New functions return null when Construct fails, so no
 * half-parsed object reaches the caller.
 */
#include "baseutility/uri.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"

namespace
{

// Characters escaped in the path (A), the query (B) and the fragment (C) of
// a request target. None of them escapes '%', so escapes a peer already
// wrote in a query go out unchanged.
const char kPathSet[] = " !\"<>\\^`{|}";
const char kQuerySet[] = " !\"<>\\^`{|}#[]";
const char kFragmentSet[] = " !\"<>\\^`{|}[]";

// Appends text to out and writes each control byte, each byte above 0x7E and each member of set as
// '%' and two uppercase digits: "a b" becomes "a%20b" with the path set. Null text appends
// nothing.
void EscapeInto(std::string &out, const char *text, const char *set, bool escapePercent)
{
    if (!text)
        return;
    // Bytes are read as unsigned so that those from 0x80 up compare as greater than 0x7E and not
    // as negative. The loop ends at 0, so strchr is never asked for the terminator, which it would
    // find in any set.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        unsigned char c = *p;
        if (c < 0x20 || c > 0x7E || std::strchr(set, c) || (c == '%' && escapePercent)) {
            char hex[2];
            UUri::HexEncodeByte(c, hex, 1);
            out.push_back('%');
            out.append(hex, 2);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

void UnescapeInto(std::string &out, const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char decoded;
        // The bound needs both digits inside length: "%41" decodes, while "%4" at the end is
        // copied as it stands. A '%' without two hex digits is likewise kept as plain text.
        if (c == '%' && i + 2 < length && UUri::HexDecodePair(text + i, &decoded) == 0) {
            // An escape of byte 0 would cut the text short; it adds nothing.
            if (decoded != 0)
                out.push_back(static_cast<char>(decoded));
            // Skips the two digits; the loop's own increment passes the '%'.
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
}

// Stores n bytes in s and turns any failure into the general error. Null bytes are replaced by an
// empty text, so n must then be 0.
int StoreN(UString &s, const char *bytes, size_t n)
{
    return s.ConstructN(bytes ? bytes : "", static_cast<int32_t>(n)) == 0 ? 0 : UPNP_E_GENERAL;
}

} // namespace

// ---------------------------------------------------------------- UUri

UString *UUri::Escape(const char *text, const char *set, int escapePercent)
{
    std::string out;
    EscapeInto(out, text, set ? set : "", escapePercent != 0);
    return UString::NewN(out.data(), static_cast<int32_t>(out.size()));
}

UString *UUri::Unescape(const char *text)
{
    std::string out;
    if (text)
        UnescapeInto(out, text, std::strlen(text));
    return UString::NewN(out.data(), static_cast<int32_t>(out.size()));
}

// Writes exactly two characters and no terminator, so the caller has to append by length. Byte
// 0x2F gives "2F" or "2f".
void UUri::HexEncodeByte(unsigned char byte, char out[2], int upperCase)
{
    const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 0x0F];
}

// Expects a pointer to the '%' itself and decodes the two characters behind it: for "%2F" hi is 2
// and lo is 15, giving 0x2F. It does not test for the '%', and *out is written only on success.
int UUri::HexDecodePair(const char *percent, unsigned char *out)
{
    if (!percent || !out)
        return UPNP_E_GENERAL;
    int hi = HexDigitValue(percent[1]);
    if (hi < 0)
        return UPNP_E_GENERAL;
    int lo = HexDigitValue(percent[2]);
    if (lo < 0)
        return UPNP_E_GENERAL;
    *out = static_cast<unsigned char>(hi << 4 | lo);
    return 0;
}

// Matches the whole word in any letter case: "HTTP" gives 1, "https" and null give 0.
int UUri::IsHttpScheme(const char *text)
{
    if (!text)
        return 0;
    std::string lower(text);
    for (char &c : lower)
        c = CharToLower(c);
    return lower == "http" ? 1 : 0;
}

// Sets scheme and isHttp together so that the two agree; scheme is held in lowercase whatever the
// input was.
int UUri::SetScheme(const char *text)
{
    if (scheme.Construct(text ? text : "") != 0)
        return UPNP_E_GENERAL;
    scheme.ToLowercase();
    isHttp = IsHttpScheme(scheme.c_str());
    return 0;
}

int UUri::ParseScheme(const char *url)
{
    if (!url)
        return UPNP_E_GENERAL;
    size_t i = 0;
    for (;; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':')
            break;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '.' || c == '-';
        // The terminator is not an allowed character either, so text without a ':' fails here and
        // the loop cannot run past the end.
        if (!ok)
            return UPNP_E_GENERAL;
    }
    std::string name(url, i);
    return SetScheme(name.c_str());
}

// ---------------------------------------------------------------- UUrl

UUrl *UUrl::NewFromString(const char *text, int requireHttp, uint16_t defaultPort)
{
    auto *url = new (std::nothrow) UUrl();
    if (url && url->Construct(text, requireHttp, defaultPort) != 0) {
        delete url;
        return nullptr;
    }
    return url;
}

UUrl *UUrl::NewFromParts(const char *host, uint16_t port, const char *path, const char *query,
                         const char *fragment)
{
    auto *url = new (std::nothrow) UUrl();
    if (url && url->Construct(host, port, path, query, fragment) != 0) {
        delete url;
        return nullptr;
    }
    return url;
}

UUrl *UUrl::NewCopy(const UUrl &other)
{
    auto *url = new (std::nothrow) UUrl();
    if (url && url->Construct(other) != 0) {
        delete url;
        return nullptr;
    }
    return url;
}

int UUrl::Construct(const char *text, int requireHttp, uint16_t defaultPort)
{
    // Null text is not an error: the object keeps its initial fields, and defaultPort is not
    // applied.
    if (!text)
        return 0;
    port = defaultPort;
    if (ParseScheme(text) != 0)
        return UPNP_E_GENERAL;
    if (requireHttp && !isHttp)
        return UPNP_E_GENERAL;
    // ParseScheme has succeeded, so a ':' is certain to exist and strchr cannot return null.
    const char *p = std::strchr(text, ':') + 1;
    if (p[0] != '/' || p[1] != '/')
        return UPNP_E_GENERAL;
    const char *hostStart = p + 2;
    const char *q = hostStart;
    // The host runs up to the first ':' or '/' and may be empty; IsValid is what reports an empty
    // host.
    while (*q && *q != ':' && *q != '/')
        ++q;
    if (StoreN(host, hostStart, static_cast<size_t>(q - hostStart)) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    if (*q == ':') {
        uint32_t value = 0;
        ++q;
        for (; *q && *q != '/'; ++q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c < '0' || c > '9') {
                port = 0;
                return UPNP_E_GENERAL;
            }
            value = value * 10 + (c - '0');
            // Checking after each digit keeps value small enough that the next multiplication
            // cannot overflow. For "65536" the value 6553 passes and the last digit brings the
            // refusal.
            if (value > 65535) {
                port = 0;
                return UPNP_E_GENERAL;
            }
        }
        // Replaces defaultPort whenever a ':' was present; with no digits after it the port
        // becomes 0, which IsValid rejects.
        port = static_cast<uint16_t>(value);
    }
    if (*q == '/')
        return SetPathPlus(q);
    if (path.Construct("/") != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Takes the parts as they are given, without the decoding that SetPathPlus does. Null parts become
// empty strings, and the scheme is set to http.
int UUrl::Construct(const char *hostText, uint16_t portValue, const char *pathText, const char *queryText,
                    const char *fragmentText)
{
    if (host.Construct(hostText ? hostText : "") != 0 || path.Construct(pathText ? pathText : "") != 0 ||
        query.Construct(queryText ? queryText : "") != 0 ||
        fragment.Construct(fragmentText ? fragmentText : "") != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    port = portValue;
    return SetScheme("http");
}

int UUrl::Construct(const UUrl &other)
{
    if (host.Assign(other.host) != 0 || path.Assign(other.path) != 0 || query.Assign(other.query) != 0 ||
        fragment.Assign(other.fragment) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    port = other.port;
    hasQuery = other.hasQuery;
    hasFragment = other.hasFragment;
    // Going through SetScheme derives isHttp anew from the copied scheme.
    return SetScheme(other.scheme.c_str());
}

// Accepts a host alone or with a port: "tv:8080" sets host "tv" and port 8080. Without a ':' the
// port keeps its value, as it does when the text behind the ':' fails to convert.
int UUrl::SetHost(const char *text)
{
    if (!text)
        return UPNP_E_GENERAL;
    const char *colon = std::strchr(text, ':');
    if (!colon) {
        if (host.Construct(text) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        return 0;
    }
    if (StoreN(host, text, static_cast<size_t>(colon - text)) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    uint32_t value = 0;
    if (StrToUInt32(colon + 1, value, true, nullptr) == 0)
        port = static_cast<uint16_t>(value & 0xFFFF);
    return 0;
}

// Splits at '?' and '#' before decoding, so an escaped "%3F" in the path does not start a query.
// "/a%20b?x=%26#f" gives path "/a b", query "x=%26" and fragment "f". The old values are cleared
// first, so text must not point into this object's own path, query or fragment.
int UUrl::SetPathPlus(const char *text)
{
    if (!text)
        return UPNP_E_GENERAL;
    path.Clear();
    query.Clear();
    fragment.Clear();
    hasQuery = 0;
    hasFragment = 0;
    size_t n = std::strcspn(text, "?#");
    std::string part;
    UnescapeInto(part, text, n);
    if (n > 0 && StoreN(path, part.data(), part.size()) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    const char *rest = text + n;
    if (*rest == '?') {
        // The flag records the '?' itself, so "/a?" keeps its empty query and is written back with
        // the '?'.
        hasQuery = 1;
        ++rest;
        size_t q = std::strcspn(rest, "#");
        // The query is stored undecoded: turning "%26" into '&' here would make it look like a
        // separator between parameters.
        if (StoreN(query, rest, q) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        rest += q;
    }
    if (*rest == '#') {
        hasFragment = 1;
        ++rest;
        part.clear();
        UnescapeInto(part, rest, std::strlen(rest));
        if (StoreN(fragment, part.data(), part.size()) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}

bool UUrl::IsValid() const
{
    return port != 0 && host.GetSize() > 0;
}

int UUrl::ToRequestString(UString &out, int withFragment) const
{
    std::string text;
    if (path.GetSize() > 0)
        EscapeInto(text, path.c_str(), kPathSet, false);
    else
        text = "/";
    // The flag decides, not the length of the query, so an empty query still writes its '?'.
    if (hasQuery) {
        text.push_back('?');
        EscapeInto(text, query.c_str(), kQuerySet, false);
    }
    if (withFragment && hasFragment) {
        text.push_back('#');
        EscapeInto(text, fragment.c_str(), kFragmentSet, false);
    }
    if (StoreN(out, text.data(), text.size()) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UUrl::ToStringWithDefaultPort(UString &out, uint16_t defaultPort, int withFragment) const
{
    UString target;
    int rc = ToRequestString(target, withFragment);
    if (rc != 0)
        return rc;
    std::string text(scheme.c_str() ? scheme.c_str() : "");
    text += "://";
    text += host.c_str() ? host.c_str() : "";
    if (port != defaultPort) {
        text.push_back(':');
        text += std::to_string(port);
    }
    text += target.c_str() ? target.c_str() : "";
    if (StoreN(out, text.data(), text.size()) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UUrl::ToString(UString &out, int withFragment) const
{
    // With 0 as the default, every nonzero port is written out, 80 included.
    return ToStringWithDefaultPort(out, 0, withFragment);
}
