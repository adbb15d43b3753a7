/*
 * Turns date texts into seconds since 1970 by integer arithmetic alone, so the process's time zone
 * plays no part. Both text parsers pass their six numbers to utcCalendarToSeconds, which checks
 * ranges before daysFromCivil counts days; a refused date gives 0, the same as no date.
 */
#include "jpegdatescan.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr size_t kDateChars = 19;
constexpr size_t kLastStart = 979;

int64_t daysFromCivil(int64_t y, int m, int d)
{
    // Years run from March, which puts the leap day last: 1970-01-01 counts as year 1969, day 306,
    // and comes out as 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

bool utcCalendarToSeconds(int year, int month, int day, int hour, int minute, int second, int64_t *out)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    *out = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

int64_t jpegDateScan(const uint8_t *data, size_t size)
{
    if (!data)
        return 0;
    // The size test must precede the subtraction, which would wrap around for input under 19
    // bytes.
    for (size_t pos = 0; pos <= kLastStart && size >= kDateChars && pos <= size - kDateChars; ++pos) {
        const uint8_t *p = data + pos;
        if (p[4] != ':' || p[7] != ':' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
            continue;
        // A terminated copy, so the conversion can never read past the 19 bytes.
        char text[kDateChars + 1];
        std::memcpy(text, p, kDateChars);
        text[kDateChars] = '\0';
        int y, mo, d, h, mi, s;
        if (std::sscanf(text, "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
            continue;
        int64_t seconds = 0;
        // The first text that parses ends the scan, even when its numbers are out of range.
        return utcCalendarToSeconds(y, mo, d, h, mi, s, &seconds) ? seconds : 0;
    }
    return 0;
}

int64_t encodedDateToSeconds(const std::string &text)
{
    int y, mo, d, h, mi, s, ms;
    int n = std::sscanf(text.c_str(), "UTC %d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
    if (n < 6) {
        char zone[4] = {0};
        n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d %3s", &y, &mo, &d, &h, &mi, &s, &ms, zone);
        // Without a fraction the match stops at six, before the zone, so the text is parsed again.
        if (n < 7) {
            n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %3s", &y, &mo, &d, &h, &mi, &s, zone);
            if (n != 7)
                return 0;
        }
        if (std::strcmp(zone, "UTC") != 0)
            return 0;
    }
    int64_t seconds = 0;
    return utcCalendarToSeconds(y, mo, d, h, mi, s, &seconds) ? seconds : 0;
}
