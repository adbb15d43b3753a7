#include "peertext.h"

#include <QList>

namespace peertext
{

namespace
{

// Characters that reorder the text around them (a name carrying U+202E
// shows the rest of its row reversed, and can pass for another name) and the
// other format characters, which show nothing: with a U+200B, U+2060 or
// U+FEFF inside, two projectors could show the same name.
bool isFormat(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format;
}

bool breaksLine(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

constexpr char16_t kEllipsis = u'\u2026';

} // namespace

QString shownName(const QString &received)
{
    QString shown;
    int characters = 0;
    for (const uint code : received.toUcs4()) {
        const char32_t c = code;
        if (isControl(c) && !breaksLine(c))
            continue;
        if (isFormat(c))
            continue;
        if (characters == kShownNameLength) {
            shown += QChar(kEllipsis);
            break;
        }
        if (breaksLine(c))
            shown += QLatin1Char(' ');
        else
            shown += QString::fromUcs4(&c, 1);
        ++characters;
    }
    return shown;
}

QString mnemonicFree(const QString &shown)
{
    QString text = shown;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString loggedText(const QString &received)
{
    if (received.size() <= kLoggedLength)
        return received;
    int cut = kLoggedLength;
    if (received.at(cut - 1).isHighSurrogate())
        --cut;
    return received.left(cut) + QStringLiteral("\u2026 (%1 characters)").arg(received.size());
}

QString loggedText(const QByteArray &received)
{
    if (received.size() <= kLoggedLength)
        return QString::fromUtf8(received);
    return QString::fromUtf8(received.left(kLoggedLength)) +
           QStringLiteral("\u2026 (%1 bytes)").arg(received.size());
}

} // namespace peertext
