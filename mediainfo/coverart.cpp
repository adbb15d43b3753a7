/*
 * Turns Base64 cover text into picture bytes by shifting each character's six bits into a group
 * and emitting three bytes per full group.
 */
#include "coverart.h"

namespace
{

int sextet(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::vector<uint8_t> decodeCoverBase64(const std::u32string &text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;
    for (char32_t wide : text) {
        const auto c = uint8_t(wide & 0xFF);
        if (c == '=')
            break;
        const int v = sextet(c);
        if (v < 0)
            continue;
        group = (group << 6) | uint32_t(v);
        if (++count == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits and three carry 18, so the shifts drop the 4 or 2 surplus bits
    // at the bottom; a lone leftover character holds only 6 bits and yields nothing.
    if (count == 2) {
        out.push_back(uint8_t(group >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}
