/*
 * Seals short texts with libsodium's secretbox under a key read from a file, and opens them again.
 * seal may create the key file through loadOrCreateKey, while open goes through loadKey alone,
 * because a new key could never open an old text. Both make sure sodium_init has run before other
 * libsodium calls, and both wipe their copy of the key after using it. Losing or replacing the key
 * file makes everything sealed under it unreadable.
 */
#include "secretbox/secretbox.h"

#include <QByteArray>
#include <QFile>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secretbox
{
namespace
{

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool readAll(int fd, unsigned char *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, so a key file that is too short is refused.
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    // The key file holds exactly one key; anything longer is not ours.
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;
}

bool writeAll(int fd, const unsigned char *in, size_t n)
{
    size_t put = 0;
    while (put < n) {
        const ssize_t w = ::write(fd, in + put, n - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        put += size_t(w);
    }
    return true;
}

bool loadKey(const QString &keyFile, Key &key)
{
    const QByteArray path = QFile::encodeName(keyFile);
    // O_NOFOLLOW refuses a symbolic link as the last path component; the checks below use fstat on
    // the open descriptor, so they judge the same file that is read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    // A key that others can read protects nothing; refuse it rather than use it.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                    (st.st_mode & 077) == 0 && readAll(fd, key.data(), key.size());
    ::close(fd);
    return ok;
}

bool loadOrCreateKey(const QString &keyFile, Key &key)
{
    if (loadKey(keyFile, key))
        return true;
    const QByteArray path = QFile::encodeName(keyFile);
    // O_EXCL keeps an existing file from being overwritten, including one that loadKey has just
    // refused.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return loadKey(keyFile, key); // another process may have just made it
    randombytes_buf(key.data(), key.size());
    const bool ok = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial key file left behind would fail loadKey and block O_EXCL on each later call, so it
    // is removed.
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

bool sodiumReady()
{
    // sodium_init returns 1 when it has run already, hence the test for >= 0. The static makes the
    // first result stand for the whole process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool isSealed(const QString &text)
{
    return text.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> seal(const QString &plain, const QString &keyFile)
{
    Key key;
    if (!sodiumReady() || !loadOrCreateKey(keyFile, key))
        return std::nullopt;
    const QByteArray message = plain.toUtf8();
    // Layout is nonce, authentication tag, encrypted bytes. A 5-byte text gives 24 + 16 + 5 = 45
    // bytes, which become 60 base64 characters after the prefix.
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // The nonce must be new for each sealing, as reuse under one key would break the encryption;
    // it travels in the box because open needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    return QLatin1String(kPrefix) + QString::fromLatin1(box.toBase64());
}

std::optional<QString> open(const QString &sealed, const QString &keyFile)
{
    if (!isSealed(sealed) || !sodiumReady())
        return std::nullopt;
    // sizeof counts the closing zero of kPrefix, so 6 - 1 = 5 characters are skipped.
    const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(int(sizeof kPrefix) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray box = *decoded;
    const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // A box of exactly this size is valid and holds an empty text; a shorter one would make the
    // message size below negative.
    if (box.size() < overhead)
        return std::nullopt;
    Key key;
    if (!loadKey(keyFile, key))
        return std::nullopt;
    QByteArray message(box.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
        size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce, key.data());
    sodium_memzero(key.data(), key.size());
    // The tag check fails for a wrong key or any changed byte, and nothing decrypted is handed out
    // then.
    if (rc != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

} // namespace secretbox
