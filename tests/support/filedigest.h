#pragma once
// A file's MD5 digest as the simulator and the program report it (lowercase
// hex), worked out with Qt's hash rather than the program's own MD5 code, so
// that the suites check the program against a second reckoning.

#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace velto::test
{

// Empty when the file cannot be opened.
inline QString Md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

} // namespace velto::test
