#include "timecode.h"

#include <QRegularExpression>

int timeCodeSeconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6}):([0-5]\\d):([0-5]\\d)(?:\\.\\d+(?:/\\d+)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}
