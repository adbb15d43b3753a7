/*
 * Seals strings under a key file and opens them again, then checks the key file's size and mode
 * and the inputs that open() turns down. Each test has a temporary folder of its own; key() merely
 * names a file in it, and the first seal() makes that file. open() returns an optional, so a
 * refusal differs from a sealed empty string.
 */
#include "secretbox/secretbox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

class SecretBoxTest : public ::testing::Test
{
protected:
    QString key() const { return dir.path() + QStringLiteral("/secret.key"); }
    QTemporaryDir dir;
};

TEST_F(SecretBoxTest, SealAndOpen)
{
    const QString plain = QStringLiteral("p\u00e4ss \u5bc6\u7801");
    const auto sealed = secretbox::seal(plain, key());
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(secretbox::isSealed(*sealed));
    EXPECT_FALSE(sealed->contains(QStringLiteral("p\u00e4ss")));
    EXPECT_EQ(secretbox::open(*sealed, key()).value_or(QString()), plain);
    // A fresh nonce each time: equal secrets do not look equal at rest.
    EXPECT_NE(*secretbox::seal(plain, key()), *sealed);
    // The fallback "x" tells a refused open from an empty secret; an empty fallback would compare
    // equal in both cases.
    EXPECT_EQ(secretbox::open(*secretbox::seal(QString(), key()), key()).value_or(QStringLiteral("x")),
              QString());
}

TEST_F(SecretBoxTest, KeyFileIsPrivate)
{
    ASSERT_TRUE(secretbox::seal(QStringLiteral("x"), key()).has_value());
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(key()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SecretBoxTest, RefusedInputs)
{
    const QString sealed = *secretbox::seal(QStringLiteral("secret"), key());
    // A character in the middle of the base64 text: every one of its bits counts
    // (the last characters may carry padding bits only).
    QString tampered = sealed;
    const qsizetype at = tampered.size() / 2;
    // Swapping to A, or to B where an A already stands, changes the character every time and stays
    // within the base64 alphabet, so the text still decodes.
    tampered[at] = tampered[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // "AAAA" is well-formed base64 for just three bytes, so that row is refused although its text
    // decodes.
    const struct {
        const char *name;
        QString text;
    } rows[] = {
        {"not sealed", QStringLiteral("secret")},   {"tampered", tampered},
        {"bad base64", QStringLiteral("sbx1:!!!")}, {"too short", QStringLiteral("sbx1:AAAA")},
        {"empty body", QStringLiteral("sbx1:")},
    };
    for (const auto &row : rows)
        EXPECT_FALSE(secretbox::open(row.text, key()).has_value()) << row.name;

    // Another key opens nothing; a missing key is not made by open().
    QTemporaryDir other;
    const QString otherKey = other.path() + QStringLiteral("/k");
    ASSERT_TRUE(secretbox::seal(QStringLiteral("y"), otherKey).has_value());
    EXPECT_FALSE(secretbox::open(sealed, otherKey).has_value());
    const QString missing = other.path() + QStringLiteral("/missing");
    EXPECT_FALSE(secretbox::open(sealed, missing).has_value());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(SecretBoxTest, KeyReadableByOthersIsRefused)
{
    const QString sealed = *secretbox::seal(QStringLiteral("secret"), key());
    // The seal above has to come first, since it makes the key. Only the mode changes here, so the
    // right key is refused for its permissions alone.
    ASSERT_EQ(::chmod(QFile::encodeName(key()).constData(), 0644), 0);
    EXPECT_FALSE(secretbox::open(sealed, key()).has_value());
}

} // namespace
