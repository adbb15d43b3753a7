/*
 * Input of any length is cut into 64-byte blocks, each mixed into four 32-bit state words, while a
 * partial block waits in the buffer for the next update. The digest is taken by padding that
 * remainder through the same update path and then restoring the saved state, which is why hashing
 * can continue afterwards. Constructors with an argument are a reset followed by one update. An
 * object keeps all its progress in its members, so calls on it from several threads need outside
 * locking.
 */
#include "md5.h"

#include <QByteArray>

#include <cmath>
#include <cstring>

namespace
{

// The 64 step constants are computed as the whole part of |sin(i + 1)| * 2^32, with the angle in
// radians.
struct SineTable {
    uint32_t k[64];
    SineTable()
    {
        for (int i = 0; i < 64; ++i)
            k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    }
};

const SineTable &sineTable()
{
    static const SineTable table;
    return table;
}

// Rotation per step: four groups of sixteen, each repeating its own four amounts.
const int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

const uint8_t kPadding[64] = {0x80};

// n must lie between 1 and 31, since a shift by 32 is undefined; the table's amounts run from 4 to
// 23.
inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Assembles the word byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of p.
inline uint32_t loadLE(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void storeLE(uint32_t v, uint8_t *p)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

MD5::MD5()
{
    reset();
}

MD5::MD5(const QString &text)
{
    reset();
    update(text);
}

MD5::MD5(const void *data, size_t length)
{
    reset();
    update(data, length);
}

MD5::MD5(std::ifstream &in)
{
    reset();
    update(in);
}

void MD5::reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_digest, 0, sizeof m_digest);
    sineTable();
}

// Reads exactly 64 bytes and adds the mixed words to the state. The word index g visits all
// sixteen words once per round: the second round starts 1, 6, 11, 0.
void MD5::transform(const uint8_t block[64])
{
    const uint32_t *k = sineTable().k;
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = loadLE(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t next = b + rotl(a + f + k[i] + w[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5::update(const void *data, size_t length)
{
    if (!data || length == 0)
        return;
    const auto *input = static_cast<const uint8_t *>(data);
    // Bytes already waiting in the buffer: the bit count divided by 8, modulo 64.
    size_t index = (m_count[0] >> 3) & 63;
    const uint32_t bitsLow = uint32_t(length) << 3;
    // A sum smaller than what was added means the low word wrapped, so one is carried. The shift
    // by 29 below adds the length bits that the shift by 3 pushed out.
    if ((m_count[0] += bitsLow) < bitsLow)
        ++m_count[1];
    m_count[1] += uint32_t(uint64_t(length) >> 29);

    const size_t room = 64 - index;
    size_t i = 0;
    if (length >= room) {
        std::memcpy(m_buffer + index, input, room);
        transform(m_buffer);
        // Whole blocks straight from the caller's memory.
        for (i = room; i + 63 < length; i += 64)
            transform(input + i);
        index = 0;
    }
    // The tail is always shorter than the space left. With 10 bytes waiting and 150 added, 54
    // complete the first block, 64 form the second and 32 stay here.
    std::memcpy(m_buffer + index, input + i, length - i);
}

void MD5::update(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    update(bytes.constData(), size_t(bytes.size()));
}

void MD5::update(std::ifstream &in)
{
    if (!in)
        return;
    char block[1024];
    while (in) {
        in.read(block, sizeof block);
        const std::streamsize got = in.gcount();
        if (got > 0)
            update(block, size_t(got));
    }
    in.close();
}

// The returned pointer refers to a member, so the next digest() or reset() overwrites the bytes.
const uint8_t *MD5::digest()
{
    uint32_t savedState[4];
    uint32_t savedCount[2];
    uint8_t savedBuffer[64];
    std::memcpy(savedState, m_state, sizeof m_state);
    std::memcpy(savedCount, m_count, sizeof m_count);
    std::memcpy(savedBuffer, m_buffer, sizeof m_buffer);

    // The length is stored before padding, because update() counts the padding bytes too.
    uint8_t bits[8];
    storeLE(m_count[0], bits);
    storeLE(m_count[1], bits + 4);
    const size_t index = (m_count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting, 53
    // are added; with 60 waiting, 60 are added and the padding spills into another block.
    update(kPadding, index < 56 ? 56 - index : 120 - index);
    update(bits, 8);
    for (int i = 0; i < 4; ++i)
        storeLE(m_state[i], m_digest + 4 * i);

    std::memcpy(m_state, savedState, sizeof m_state);
    std::memcpy(m_count, savedCount, sizeof m_count);
    std::memcpy(m_buffer, savedBuffer, sizeof m_buffer);
    return m_digest;
}

QString MD5::toString()
{
    return bytesToHexString(digest(), 16);
}

QString MD5::bytesToHexString(const uint8_t *bytes, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    QString text;
    text.reserve(qsizetype(length * 2));
    for (size_t i = 0; i < length; ++i) {
        text.append(QLatin1Char(kHex[bytes[i] >> 4]));
        text.append(QLatin1Char(kHex[bytes[i] & 15]));
    }
    return text;
}
