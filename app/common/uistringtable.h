#pragma once
// The numbered string table: every text the program shows is looked up by id
// in "AppRes.xml" from the per-language folder beside the program.

#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

class UiStringTable
{
public:
    // Parses one table document. A wrong root, unreadable or malformed XML
    // leaves the table empty and returns false.
    bool parse(QIODevice *device);
    bool parse(const QByteArray &xml);

    QString text(int id) const { return m_texts.value(id); }
    bool contains(int id) const { return m_texts.contains(id); }
    int size() const { return int(m_texts.size()); }
    const QHash<int, QString> &texts() const { return m_texts; }

    QString language; // folder the file came from; empty when none was found

private:
    QHash<int, QString> m_texts;
};

// Turns the escape sequences of a Title into control characters:
// "\r\n" first, then "\r", "\n" and "\t".
QString unescapeTitle(QString text);

// The language list for a locale name such as "ja-JP" or "ja_JP": the name,
// its language part when it has a region, then "en-US". A name that is no
// language of ours ("C", "POSIX", empty) gives an empty entry.
QStringList detectUiLanguages(const QString &localeName);
// The same for the user's UI language as the system reports it.
QStringList detectUiLanguages();

// programFolder + "/" + language + "/UI/" + fileName for the first language
// whose file exists; sets *language to it. Empty when none exists.
QString findUiFile(const QString &programFolder, const QStringList &languages, const QString &fileName,
                   QString *language = nullptr);

// Loads the table once for the program folder (empty: the executable's).
// True whenever a table exists afterwards, even an empty one.
bool loadStringTable(const QString &fileName, const QString &programFolder = QString());
void releaseStringTable();
const UiStringTable *stringTable();

// The text of id; empty when no table is loaded or the id is missing.
QString uiString(int id);
