#pragma once
// MD5 message digest (RFC 1321), fed incrementally. The projector control
// channel answers its authentication challenge with it, and the pages compare
// rendered images by the digest's hexadecimal text.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <fstream>

class MD5
{
public:
    MD5();
    explicit MD5(const QString &text);
    MD5(const void *data, size_t length);
    explicit MD5(std::ifstream &in);

    void reset();
    void update(const void *data, size_t length);
    // The text's Latin-1 bytes: characters outside Latin-1 count as '?'.
    void update(const QString &text);
    // Reads the stream in 1024-byte blocks to its end, then closes it. A stream
    // that is already in a failed state is left alone.
    void update(std::ifstream &in);

    // The 16 digest bytes of everything added since the last reset. The running
    // state (partial block included) is kept, so more input may follow.
    const uint8_t *digest();
    QString toString();

    static QString bytesToHexString(const uint8_t *bytes, size_t length);

private:
    void transform(const uint8_t block[64]);

    uint32_t m_state[4];
    uint32_t m_count[2]; // bits, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[16];
};
