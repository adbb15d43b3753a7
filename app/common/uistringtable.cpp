/*
 * Finds the table file for the user's language, reads its id and text pairs and serves them
 * through one process-wide table. loadStringTable() takes the language list from the environment,
 * lets findUiFile() pick the first folder that has the file, and parses it into g_table.
 * uiString() then reads that table until releaseStringTable() deletes it; before loading and after
 * release it gives empty strings.
 */
#include "uistringtable.h"

#include "datafolder/datafolder.h"
#include "debugoutput/debugoutput.h"

#include <QBuffer>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace
{
UiStringTable *g_table = nullptr;
}

// There is no escape for the backslash itself, so a Title cannot hold a literal backslash followed
// by r, n or t.
QString unescapeTitle(QString text)
{
    text.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
    text.replace(QLatin1String("\\r"), QLatin1String("\r"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return text;
}

bool UiStringTable::parse(QIODevice *device)
{
    QDomDocument doc;
    if (!device || !doc.setContent(device, false))
        return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("Vantis"))
        return false;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        if (element.tagName() != QLatin1String("String"))
            continue;
        // Not a decimal number: toInt gives 0, so the text lands under id 0.
        const int id = element.attribute(QStringLiteral("Value")).toInt(nullptr, 10);
        // Inserting replaces an earlier text of the same id, so the last duplicate wins; entries
        // from a previous parse stay unless overwritten.
        m_texts.insert(id, unescapeTitle(element.attribute(QStringLiteral("Title"))));
    }
    return true;
}

bool UiStringTable::parse(const QByteArray &xml)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return parse(&buffer);
}

QStringList detectUiLanguages(const QString &localeName)
{
    // "ja_JP.UTF-8" becomes "ja-JP" and yields ja-JP, ja, en-US. An empty name yields an empty
    // entry followed by en-US.
    QString name = localeName;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    // Drop an encoding or modifier ("ja_JP.UTF-8", "de_DE@euro").
    name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        name.clear();
    QStringList list;
    list << name;
    const QStringList parts = name.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() > 1)
        list << parts.first();
    list << QStringLiteral("en-US");
    return list;
}

QStringList detectUiLanguages()
{
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG decide, in that order, as for
    // every other program of the session.
    for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(var);
        // LANGUAGE may hold a colon-separated list; its first entry counts. If that is empty, the
        // next variable is tried.
        if (qstrcmp(var, "LANGUAGE") == 0)
            value = value.section(QLatin1Char(':'), 0, 0);
        if (!value.isEmpty())
            return detectUiLanguages(value);
    }
    return detectUiLanguages(QString());
}

QString findUiFile(const QString &programFolder, const QStringList &languages, const QString &fileName,
                   QString *language)
{
    for (const QString &lang : languages) {
        // For an empty language the path has a doubled slash, which the system reads as one, so
        // the UI folder directly under programFolder is tried.
        const QString path = programFolder + QLatin1Char('/') + lang + QStringLiteral("/UI/") + fileName;
        if (QFileInfo(path).isFile()) {
            if (language)
                *language = lang;
            return path;
        }
    }
    return QString();
}

bool loadStringTable(const QString &fileName, const QString &programFolder)
{
    // A second call keeps the loaded table whatever its arguments; switching files needs
    // releaseStringTable() first.
    if (g_table)
        return true;
    // Created before the search, so a missing or unreadable file still leaves an empty table.
    g_table = new UiStringTable;
    const QStringList languages = detectUiLanguages();
    qCDebug(veltoDebug) << "dovra log:" << languages;
    const QString folder = programFolder.isEmpty() ? datafolder::programFolder() : programFolder;
    const QString path = findUiFile(folder, languages, fileName, &g_table->language);
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    g_table->parse(&file);
    return true;
}

void releaseStringTable()
{
    // Pointers obtained from stringTable() end here too.
    delete g_table;
    g_table = nullptr;
}

const UiStringTable *stringTable()
{
    return g_table;
}

QString uiString(int id)
{
    return g_table ? g_table->text(id) : QString();
}
