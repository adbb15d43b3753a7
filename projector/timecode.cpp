#include "timecode.h"

#include <QRegularExpression>

#include <limits>

int timeCodeSeconds(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,6}):([0-5]\\d):([0-5]\\d)(?:\\.\\d+(?:/\\d+)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    // Six digits of hours reach past an int's seconds (596524 hours do): a
    // time the program cannot hold is as unreadable as a malformed one.
    const qint64 seconds =
        m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
    if (seconds > std::numeric_limits<int>::max())
        return -1;
    return int(seconds);
}
