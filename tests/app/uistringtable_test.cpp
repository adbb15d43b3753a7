/*
 * Follows UI texts from the XML files to a lookup by number: title escapes, parsing, the list of
 * languages made from a locale, the search for the first language folder that holds the file, and
 * the shared table that joins these steps. loadStringTable() reads LANGUAGE and keeps its table
 * until releaseStringTable(), so the case that uses it sets the variable before each fresh load
 * and releases the table before the next. The last case compares the tables that lie beside the
 * program.
 */
#include "uistringtable.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{

TEST(UiStringTableTest, TitleEscapes)
{
    // The inputs hold a backslash and a letter as two characters, the way a title is written in
    // the XML; the outputs hold the real control characters.
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {"a\\r\\nb", "a\r\nb"}, // one CR LF, not two line breaks
        {"a\\rb", "a\rb"},      {"a\\nb", "a\nb"},  {"a\\tb", "a\tb"},
        {"\\n\\r", "\n\r"},     {"a\\Nb", "a\\Nb"}, // case-sensitive
        {"plain", "plain"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(unescapeTitle(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

TEST(UiStringTableTest, ParseCases)
{
    const struct {
        const char *name;
        const char *xml;
        bool ok;
        // The whole content expected, since the size is compared too. In the id 0 row both strings
        // get id 0, so "bad" replaces "none" and one entry is left.
        QList<QPair<int, QString>> texts;
    } rows[] = {
        {"duplicate id: the later wins",
         R"(<Vantis><String Value="3001" Title="first"/><String Value="3001" Title="second"/></Vantis>)",
         true,
         {{3001, QStringLiteral("second")}}},
        {"missing and non-numeric values land on id 0",
         R"(<Vantis><String Title="none"/><String Value="12a" Title="bad"/></Vantis>)",
         true,
         {{0, QStringLiteral("bad")}}},
        {"missing title is empty", R"(<Vantis><String Value="7"/></Vantis>)", true, {{7, QString()}}},
        {"other elements, text and nested strings are skipped",
         R"(<Vantis>text<Other Value="1" Title="x"/><!-- c --><Group><String Value="2" Title="y"/></Group><String Value="3" Title="z"/></Vantis>)",
         true,
         {{3, QStringLiteral("z")}}},
        {"wrong root", R"(<Strings><String Value="1" Title="x"/></Strings>)", false, {}},
        {"malformed", R"(<Vantis><String Value="1" Title="x"></Vantis>)", false, {}},
        {"encoding from the declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Vantis><String Value=\"5\" "
         "Title=\"\xe6\x8a\x95\xe5\xbd\xb1\"/></Vantis>",
         true,
         {{5, QStringLiteral("\u6295\u5f71")}}},
    };
    for (const auto &row : rows) {
        UiStringTable table;
        EXPECT_EQ(table.parse(QByteArray(row.xml)), row.ok) << row.name;
        // Catches entries that should have been skipped or dropped. In the malformed row a
        // complete String start tag comes before the error, yet the table must end up empty.
        EXPECT_EQ(table.size(), row.texts.size()) << row.name;
        for (const auto &[id, text] : row.texts) {
            EXPECT_TRUE(table.contains(id)) << row.name;
            EXPECT_EQ(table.text(id), text) << row.name;
        }
    }
}

TEST(UiStringTableTest, LanguageList)
{
    const struct {
        const char *locale;
        // Order of preference: the full name with a dash, the bare language, then en-US.
        // "ja_JP.UTF-8" loses its encoding and gives ja-JP, ja, en-US; "de" has no region and
        // appears once.
        QStringList list;
    } rows[] = {
        {"ja-JP", {"ja-JP", "ja", "en-US"}},
        {"ja_JP.UTF-8", {"ja-JP", "ja", "en-US"}},
        {"zh_CN", {"zh-CN", "zh", "en-US"}},
        {"en-US", {"en-US", "en", "en-US"}}, // en-US twice, as the list is built
        {"de", {"de", "en-US"}},
        {"C", {"", "en-US"}},
        {"", {"", "en-US"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(detectUiLanguages(QLatin1String(row.locale)), row.list) << row.locale;
}

TEST(UiStringTableTest, FolderChoice)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // No ja-JP folder is made, so a search for it has to move on to "ja".
    for (const char *lang : {"ja", "en-US", ""}) {
        QDir(root).mkpath(*lang ? QLatin1String(lang) + QStringLiteral("/UI") : QStringLiteral("UI"));
        QFile f(root + QLatin1Char('/') + QLatin1String(lang) + QStringLiteral("/UI/AppRes.xml"));
        // Opening creates an empty file, which is enough: the search does not need valid content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        QStringList languages;
        const char *chosen; // null: none found
    } rows[] = {
        {{"ja-JP", "ja", "en-US"}, "ja"},
        {{"fr-FR", "fr", "en-US"}, "en-US"},
        {{"", "en-US"}, ""}, // empty name: the UI folder right below the program
        {{"fr-FR", "fr"}, nullptr},
    };
    for (const auto &row : rows) {
        // A marker that shows whether the call wrote to the output; it must stay when nothing is
        // found.
        QString language = QStringLiteral("unset");
        const QString path = findUiFile(root, row.languages, QStringLiteral("AppRes.xml"), &language);
        if (!row.chosen) {
            EXPECT_TRUE(path.isEmpty()) << row.languages.join(',').toStdString();
            EXPECT_EQ(language, QLatin1String("unset"));
            continue;
        }
        EXPECT_EQ(language, QLatin1String(row.chosen)) << row.languages.join(',').toStdString();
        // For the empty language the path keeps both slashes, as in root//UI/AppRes.xml.
        EXPECT_EQ(path,
                  root + QLatin1Char('/') + QLatin1String(row.chosen) + QStringLiteral("/UI/AppRes.xml"));
    }
}

TEST(UiStringTableTest, LoadLookupAndRelease)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("de-DE/UI"));
    QFile f(dir.path() + QStringLiteral("/de-DE/UI/AppRes.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<Vantis><String Value="2016" Title="OK"/></Vantis>)");
    // Closed before loading, so that the buffered text is on disk when the loader opens the file.
    f.close();
    // Gives the list de-DE, de, en-US; the folder made above matches the first entry.
    qputenv("LANGUAGE", "de_DE");

    // A lookup without a table gives an empty string, the same as an unknown id does further down.
    EXPECT_EQ(uiString(2016), QString());
    ASSERT_TRUE(loadStringTable(QStringLiteral("AppRes.xml"), dir.path()));
    ASSERT_NE(stringTable(), nullptr);
    EXPECT_EQ(stringTable()->language, QLatin1String("de-DE"));
    EXPECT_EQ(uiString(2016), QLatin1String("OK"));
    EXPECT_EQ(uiString(99999), QString());
    // A second load keeps the table that is there.
    EXPECT_TRUE(loadStringTable(QStringLiteral("AppRes.xml"), QStringLiteral("/nonexistent")));
    EXPECT_EQ(uiString(2016), QLatin1String("OK"));
    releaseStringTable();
    EXPECT_EQ(stringTable(), nullptr);
    EXPECT_EQ(uiString(2016), QString());

    // No file anywhere, or a rejected file: still a table, just empty.
    qputenv("LANGUAGE", "fr_FR");
    EXPECT_TRUE(loadStringTable(QStringLiteral("AppRes.xml"), dir.path()));
    EXPECT_EQ(stringTable()->size(), 0);
    EXPECT_TRUE(stringTable()->language.isEmpty());
    // Without this the empty table would stay, because a later load keeps whatever table is
    // present.
    releaseStringTable();
    qunsetenv("LANGUAGE");
}

// The tables beside the program: each language parses and carries the same ids,
// and every id the shell itself shows has a text.
TEST(UiStringTableTest, ShippedTablesAreComplete)
{
    QMap<QString, QList<int>> ids;
    for (const char *lang : {"en-US", "zh-CN", "ja-JP"}) {
        QFile file(shelltest::programFolder() + QLatin1Char('/') + QLatin1String(lang) +
                   QStringLiteral("/UI/AppRes.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << lang;
        UiStringTable table;
        ASSERT_TRUE(table.parse(&file)) << lang;
        QList<int> keys = table.texts().keys();
        // Sorted so that the comparison below is about which ids exist, not the order the
        // container returns them in.
        std::sort(keys.begin(), keys.end());
        ids[QLatin1String(lang)] = keys;
        for (int id : {2001, 2002, 2003, 2004, 2005, 2006, 2011, 2012, 2013, 2016, 2023, 3001, 3023, 6001,
                       6002, 6003}) {
            // An absent id also reads as empty text, so this catches missing titles and missing
            // ids, as well as titles of spaces only.
            EXPECT_FALSE(table.text(id).trimmed().isEmpty()) << lang << " id " << id;
        }
    }
    // English is the reference; matching both others against it makes all three equal.
    EXPECT_EQ(ids[QStringLiteral("zh-CN")], ids[QStringLiteral("en-US")]);
    EXPECT_EQ(ids[QStringLiteral("ja-JP")], ids[QStringLiteral("en-US")]);
}

} // namespace
