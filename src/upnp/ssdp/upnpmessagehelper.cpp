/*
 * Turns header values into numbers and back, and makes random UUID texts. The setters build the
 * text and store it through SetHeader, reducing its failures to UPNP_E_GENERAL. The parsers zero
 * their output first and report failure separately, so a caller must check the result to tell a
 * real 0 from an unreadable value.
 */
#include "upnp/ssdp/upnpmessagehelper.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"

namespace
{

// Expects a directive already trimmed of blanks. Lower-casing and turning '=' into a blank make
// "Max-Age=1800" into "max-age 1800", so the number is read from offset 7, just past the name. The
// output is left alone on failure.
int32_t ReadMaxAgeDirective(std::string directive, uint32_t &seconds)
{
    for (char &c : directive) {
        c = CharToLower(c);
        if (c == '=')
            c = ' ';
    }
    if (directive.compare(0, 7, "max-age") != 0)
        return UPNP_E_GENERAL;
    // The number must follow the name directly (after blanks), so that
    // "max-agefoo=5" is not taken for a max-age.
    size_t at = 7;
    if (at < directive.size() && directive[at] != ' ' && directive[at] != '\t')
        return UPNP_E_GENERAL;
    uint32_t value = 0;
    if (StrToUInt32(directive.c_str() + at, value, true, nullptr) != 0)
        return UPNP_E_GENERAL;
    seconds = value;
    return 0;
}

} // namespace

int32_t UPnPMessageHelper::ParseMaxAge(const char *text, uint32_t &seconds)
{
    seconds = 0;
    if (!text)
        return UPNP_E_GENERAL;
    std::string all(text);
    size_t start = 0;
    // The first readable max-age wins. In "no-cache, max-age=1800" the comma at 8 ends a directive
    // that fails, and the next starts at 9. A start equal to the size is still valid for substr
    // and yields an empty piece, as after a trailing comma; the following step passes the size and
    // ends the loop.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        std::string directive = all.substr(start, end - start);
        size_t first = directive.find_first_not_of(" \t");
        size_t last = directive.find_last_not_of(" \t");
        if (first != std::string::npos &&
            ReadMaxAgeDirective(directive.substr(first, last - first + 1), seconds) == 0)
            return 0;
        start = end + 1;
    }
    seconds = 0;
    return UPNP_E_GENERAL;
}

int32_t UPnPMessageHelper::SetLocation(UHttpMessage &message, const char *url)
{
    return message.GetHeaders().SetHeader("LOCATION", url, 1) == 0 ? 0 : UPNP_E_GENERAL;
}

// Only a replace of exactly 1 is passed on as 1; other values become 0.
int32_t UPnPMessageHelper::SetServer(UHttpMessage &message, const char *text, int32_t replace)
{
    return message.GetHeaders().SetHeader("Server", text, replace == 1 ? 1 : 0) == 0 ? 0 : UPNP_E_GENERAL;
}

// Takes the bare UUID, as MakeUuid produces it, and adds the "uuid:" prefix; a null becomes an
// empty UUID after the prefix.
int32_t UPnPMessageHelper::SetSid(UHttpMessage &message, const char *uuid)
{
    std::string value = std::string("uuid:") + (uuid ? uuid : "");
    return message.GetHeaders().SetHeader("SID", value.c_str(), 1) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t UPnPMessageHelper::SetCacheControl(UHttpMessage &message, int64_t seconds)
{
    std::string value = "max-age=" + std::to_string(seconds);
    return message.GetHeaders().SetHeader("CACHE-CONTROL", value.c_str(), 1) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t UPnPMessageHelper::GetTimeout(const UHttpMessage &request, uint32_t &seconds)
{
    seconds = 0;
    const UString *value = request.GetHeaders().GetValue("TIMEOUT");
    if (!value)
        return UPNP_E_GENERAL;
    return ParseTimeout(TextOf(*value), seconds);
}

// Writes the form ParseTimeout reads, for example "Second-1800" for 1800.
int32_t UPnPMessageHelper::SetTimeout(UHttpMessage &message, uint32_t seconds)
{
    std::string value = "Second-" + std::to_string(seconds);
    return message.GetHeaders().SetHeader("TIMEOUT", value.c_str(), 1) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t UPnPMessageHelper::ParseTimeout(const char *text, uint32_t &seconds)
{
    seconds = 0;
    UString lower;
    if (lower.Construct(text) != 0 || lower.ToLowercase() != 0)
        return UPNP_E_GENERAL;
    if (lower.StartsWithAt("second-", false, 0) != 1)
        return UPNP_E_GENERAL;
    // Must come before the number is read, since "infinite" has no digits to convert. It is
    // reported as the largest uint32_t value.
    if (lower.StartsWithAt("second-infinite", false, 0) == 1) {
        seconds = 4294967295u;
        return 0;
    }
    // Offset 7 skips "second-", leaving "300" of "second-300".
    uint32_t value = 0;
    if (StrToUInt32(lower.c_str() + 7, value, true, nullptr) != 0)
        return UPNP_E_GENERAL;
    seconds = value;
    return 0;
}

void UPnPMessageHelper::MakeUuid(UString &text)
{
    text.Clear();
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has until all 16 are filled.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No random source: an empty text, which every caller refuses,
            // rather than a guessable one.
            return;
        }
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first, so 0x3f becomes "3f". The dashes follow digits
    // 8, 12, 16 and 20.
    for (int i = 0; i < 32; ++i) {
        unsigned nibble = (i % 2 == 0) ? (bytes[i / 2] >> 4) : (bytes[i / 2] & 0x0F);
        out.push_back(kHex[nibble]);
        if (i == 7 || i == 11 || i == 15 || i == 19)
            out.push_back('-');
    }
    text.Construct(out.c_str());
}
