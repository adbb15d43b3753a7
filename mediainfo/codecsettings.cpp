/*
 * Reads decoder preference lists from an INI text that carries its own checksum and size.
 * readCodecSettingsFile loads the bytes, appendCodecSettings has codecSettingsValid check them and
 * only then reads the three GUID lists. signCodecSettings is the writing side: it fills in the key
 * that the check expects. Both sides blank the key's digits with blankKeyDigits before computing
 * the checksum, so a change to that step or to the CRCs must serve both.
 */
#include "codecsettings.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{

constexpr size_t kMinSize = 129; // above 128 bytes
constexpr size_t kMaxSize = 65534;
// Eight hex digits of checksum followed by eight decimal digits of file size.
constexpr size_t kDigits = 16;
// Reflected CRC-16 parameters, shared with the writer below.
constexpr uint16_t kPolyFirst = 0xA001; // reflected 0x8005
constexpr uint16_t kInitFirst = 0xFFFF;
constexpr uint16_t kPolySecond = 0x8408; // reflected 0x1021
constexpr uint16_t kInitSecond = 0xFFFF;

// Each entry is one byte value put through eight shift steps, so crc16 can advance a whole byte
// per lookup. With 0xA001, entry 1 comes out as 0xC0C1.
std::array<uint16_t, 256> makeTable(uint16_t poly)
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? uint16_t((c >> 1) ^ poly) : uint16_t(c >> 1);
        t[i] = c;
    }
    return t;
}

// In the reflected form the low byte of the CRC meets the next data byte, and the rest shifts
// right.
uint16_t crc16(const std::array<uint16_t, 256> &table, uint16_t crc, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        crc = uint16_t((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

// Finds `needle` at or after `from` in narrow bytes; npos when absent.
size_t findNarrow(const std::vector<uint8_t> &bytes, size_t from, const char *needle)
{
    const size_t n = std::strlen(needle);
    // Tested before the subtraction, which would wrap around for a `from` past the end.
    if (from > bytes.size() || bytes.size() - from < n)
        return std::string::npos;
    for (size_t i = from; i + n <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, needle, n) == 0)
            return i;
    return std::string::npos;
}

// The same over UTF-16LE characters; positions are in characters.
size_t findWide(const std::vector<uint8_t> &bytes, size_t from, const char *needle)
{
    // A trailing odd byte is not a character and is left out. A match needs the needle's byte low
    // and zero high.
    const size_t chars = bytes.size() / 2;
    const size_t n = std::strlen(needle);
    if (from > chars || chars - from < n)
        return std::string::npos;
    for (size_t i = from; i + n <= chars; ++i) {
        bool match = true;
        for (size_t k = 0; k < n && match; ++k)
            match = bytes[(i + k) * 2] == uint8_t(needle[k]) && bytes[(i + k) * 2 + 1] == 0;
        if (match)
            return i;
    }
    return std::string::npos;
}

// Zeroes the sixteen digits after "KEY" of the integrity entry; false when the
// entry cannot be found.
bool blankKeyDigits(std::vector<uint8_t> &bytes)
{
    // Each search starts at the previous hit, so the steps must appear in this order. Letter case
    // counts here, unlike in profileValue.
    static const char *const kPath[] = {"[initKey]", "initKey", "=", "KEY"};
    size_t at = 0;
    bool found = true;
    for (const char *step : kPath) {
        at = findNarrow(bytes, at, step);
        if (at == std::string::npos) {
            found = false;
            break;
        }
    }
    // The 3 steps over "KEY" itself; all sixteen digits must fit before anything is overwritten.
    if (found && at + 3 + kDigits <= bytes.size()) {
        std::memset(bytes.data() + at + 3, 0, kDigits);
        return true;
    }
    // Second try from the start as UTF-16. Positions are characters here, so they are doubled to
    // reach bytes, and 32 bytes are cleared.
    at = 0;
    for (const char *step : kPath) {
        at = findWide(bytes, at, step);
        if (at == std::string::npos)
            return false;
    }
    if ((at + 3 + kDigits) * 2 > bytes.size())
        return false;
    std::memset(bytes.data() + (at + 3) * 2, 0, kDigits * 2);
    return true;
}

// The file as text for the profile reader: UTF-16LE with its mark, else narrow.
std::string profileText(const uint8_t *data, size_t size)
{
    std::string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        for (size_t i = 2; i + 1 < size; i += 2) {
            const unsigned c = unsigned(data[i]) | (unsigned(data[i + 1]) << 8);
            // Only ASCII matters for the sections, keys and identifiers.
            text.push_back(c < 0x80 ? char(c) : '?');
        }
    } else {
        text.assign(reinterpret_cast<const char *>(data), size);
    }
    return text;
}

// isspace also takes the '\r' of CRLF line ends. The casts matter because it is undefined for
// negative char values.
std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool equalsNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A private-profile read: the first value of `key` in `section`; `found` tells
// whether the key was there at all.
std::string profileValue(const std::string &text, const char *section, const std::string &key, bool *found)
{
    *found = false;
    // A section may occur more than once: lines under each matching header are searched until the
    // key turns up.
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without its closing bracket matches no section, so the lines after it are
            // ignored.
            inSection = close != std::string::npos && equalsNoCase(trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !equalsNoCase(trim(line.substr(0, eq)), key))
            continue;
        std::string value = trim(line.substr(eq + 1));
        // Strips one pair of quotes, and only when both ends carry the same mark.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        *found = true;
        return value;
    }
    // The empty result alone is ambiguous, as a key may have an empty value; `found` stays false
    // only when the key is missing.
    return {};
}

// A missing key or a value without leading digits gives 0, and reading stops at the first other
// character: "12abc" gives 12. The bound on v ends the loop at seven digits at most, for numbers
// without leading zeros, so the result fits an int.
int profileInt(const std::string &text, const char *section, const std::string &key)
{
    bool found = false;
    const std::string value = profileValue(text, section, key, &found);
    long v = 0;
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && v < 1000000; ++i)
        v = v * 10 + (value[i] - '0');
    return int(negative ? -v : v);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Items are numbered from 1, the number being appended to itemKey. A count of zero or less reads
// nothing.
void readList(const std::string &text, const char *countKey, const char *itemKey, std::vector<MIGuid> *list)
{
    int count = profileInt(text, "QXMediaInfo", countKey);
    // A file of at most 65534 bytes cannot hold more items than this.
    if (count > int(kMaxSize / 40))
        count = int(kMaxSize / 40);
    for (int i = 1; i <= count; ++i) {
        bool found = false;
        const std::string value = profileValue(text, "QXMediaInfo", itemKey + std::to_string(i), &found);
        MIGuid guid;
        // A missing or malformed item is skipped and the following ones are still read, so the
        // list may end up shorter than the count.
        if (value.size() == 38 && parseGuid(value, &guid))
            list->push_back(guid);
    }
}

} // namespace

// Each half has its own polynomial; the first half's CRC becomes the upper 16 bits. With an odd
// size the second half takes the extra byte: 129 bytes split into 64 and 65.
uint32_t codecSettingsChecksum(const uint8_t *data, size_t size)
{
    static const auto first = makeTable(kPolyFirst);
    static const auto second = makeTable(kPolySecond);
    const size_t half = size / 2;
    const uint16_t hi = crc16(first, kInitFirst, data, half);
    const uint16_t lo = crc16(second, kInitSecond, data + half, size - half);
    return (uint32_t(hi) << 16) | lo;
}

// Checks from cheap to costly: the size range, the presence of the key, the size written in it,
// and last the checksum over the blanked bytes.
bool codecSettingsValid(const uint8_t *data, size_t size)
{
    if (!data || size < kMinSize || size > kMaxSize)
        return false;
    const std::string text = profileText(data, size);
    bool found = false;
    const std::string key = profileValue(text, "initKey", "initKey", &found);
    if (!found || key.empty())
        return false;
    unsigned checksum = 0;
    int expectedSize = 0;
    // Both fields are eight characters wide: "KEY1a2b3c4d00000500" gives checksum 0x1a2b3c4d and
    // size 500.
    if (std::sscanf(key.c_str(), "KEY%08x%08d", &checksum, &expectedSize) != 2 || expectedSize == 0)
        return false;
    if (size_t(expectedSize) != size)
        return false;
    // The checksum cannot cover its own digits, so it is computed with them zeroed. The work is
    // done on a copy because the input is const and is still needed unchanged for reading the
    // lists.
    std::vector<uint8_t> copy(data, data + size);
    if (!blankKeyDigits(copy))
        return false;
    return codecSettingsChecksum(copy.data(), copy.size()) == checksum;
}

// Appends to whatever the lists already hold, and leaves them untouched when the check fails.
void appendCodecSettings(const uint8_t *data, size_t size, DecoderLists *lists)
{
    if (!lists || !codecSettingsValid(data, size))
        return;
    const std::string text = profileText(data, size);
    readList(text, "ExclusiveDecoderCount", "ExclusiveDecoderGUIDItem_", &lists->exclusive);
    readList(text, "PreferredDecoderCount", "PreferredDecoderGUIDItem_", &lists->preferred);
    readList(text, "SubordinateDecoderCount", "SubordinateDecoderGUIDItem_", &lists->subordinate);
}

void readCodecSettingsFile(const std::string &folder, DecoderLists *lists)
{
    std::ifstream in(folder + "/QXCodec.ini", std::ios::binary);
    if (!in)
        return;
    std::vector<uint8_t> bytes;
    char buffer[4096];
    // The last block is usually partial: read() then reports failure although gcount() is above
    // zero, so both are tested or the tail would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxSize)
            return; // too large: never read further than the check allows
    }
    appendCodecSettings(bytes.data(), bytes.size(), lists);
}

// Accepts upper and lower case digits. `guid` is written only after the whole text has been
// accepted.
bool parseGuid(const std::string &text, MIGuid *guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    uint8_t raw[16];
    size_t n = 0;
    // Takes two digits per byte; the extra ++i below steps over the second. The groups have even
    // lengths, so a pair never straddles a dash.
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24)
            continue;
        const int h = hexValue(text[i]);
        const int l = hexValue(text[i + 1]);
        if (h < 0 || l < 0)
            return false;
        raw[n++] = uint8_t(h << 4 | l);
        ++i;
    }
    // The first three fields are built by shifting, so their values do not depend on the machine's
    // byte order. The last eight bytes keep the order of the text.
    guid->data1 = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
    guid->data2 = uint16_t(raw[4] << 8 | raw[5]);
    guid->data3 = uint16_t(raw[6] << 8 | raw[7]);
    std::memcpy(guid->data4, raw + 8, 8);
    return true;
}

// Produces 38 characters plus the terminator, in the layout parseGuid reads back.
std::string formatGuid(const MIGuid &g)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return text;
}

// The body must already hold the key entry with sixteen characters after "KEY" as room for the
// digits; their content does not matter, since they are blanked first. Without such an entry the
// body comes back unchanged.
std::string signCodecSettings(std::string body)
{
    std::vector<uint8_t> bytes(body.begin(), body.end());
    if (!blankKeyDigits(bytes))
        return body;
    const uint32_t checksum = codecSettingsChecksum(bytes.data(), bytes.size());
    char digits[32];
    // The remainder keeps the size within eight digits, so exactly sixteen characters are
    // produced.
    std::snprintf(digits, sizeof digits, "%08x%08d", unsigned(checksum), int(body.size() % 100000000));
    size_t at = 0;
    for (const char *step : {"[initKey]", "initKey", "=", "KEY"})
        at = body.find(step, at);
    // Replaces sixteen characters with sixteen, so the length written into the key stays true.
    body.replace(at + 3, kDigits, digits, kDigits);
    return body;
}
