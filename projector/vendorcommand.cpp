/*
 * Builds and takes apart semicolon-joined command texts. A free text goes through escapedField
 * before join, because split cuts at every semicolon.
 */
#include "vendorcommand.h"

namespace vro
{

QByteArray escapedField(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char(';'), QStringLiteral("!@!"), Qt::CaseSensitive);
    return escaped.toUtf8();
}

QByteArray join(std::initializer_list<QByteArray> fields)
{
    QByteArray out;
    bool first = true;
    for (const QByteArray &field : fields) {
        if (!first)
            out += ';';
        out += field;
        first = false;
    }
    return out;
}

QStringList split(const char *text)
{
    return QString::fromUtf8(text ? text : "").split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

int intField(const QStringList &fields, int i)
{
    // A missing field also reads as 0: index 2 of "A;7" gives 0.
    if (i < 0 || i >= fields.size())
        return 0;
    bool ok = false;
    const int value = fields.at(i).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace vro
