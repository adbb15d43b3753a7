// The debugger channel's stand-in: velto.debug and velto.stack stay off
// unless a rule turns them on, a printed diagnostic keeps its text, and the
// stack is handed the level that keeps it silent unless velto.stack is on.
#include "debugoutput/debugoutput.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <string>

namespace
{

// Rules a test sets are dropped again, back to the defaults.
class Rules
{
public:
    explicit Rules(const QString &rules) { QLoggingCategory::setFilterRules(rules); }
    ~Rules() { QLoggingCategory::setFilterRules(QString()); }
    Rules(const Rules &) = delete;
    Rules &operator=(const Rules &) = delete;
};

// The messages of velto.debug while it lives.
class Messages
{
public:
    Messages()
    {
        s_lines = &lines;
        s_previous = qInstallMessageHandler(&Messages::take);
    }
    ~Messages()
    {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;
    QStringList lines;

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_lines && context.category && std::strcmp(context.category, "velto.debug") == 0 &&
            type == QtDebugMsg)
            s_lines->append(text);
        else if (s_previous)
            s_previous(type, context, text);
    }
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

TEST(DebugOutput, CategoriesAreOffUnlessARuleTurnsThemOn)
{
    EXPECT_FALSE(veltoDebug().isDebugEnabled());
    EXPECT_FALSE(veltoDebug().isInfoEnabled());
    EXPECT_TRUE(veltoDebug().isWarningEnabled());
    EXPECT_FALSE(veltoStack().isDebugEnabled());
    Messages seen;
    debugoutput::print("current volume is: (%d)\n", 37);
    qCDebug(veltoDebug) << "dovra log:"
                        << "IP: ";
    EXPECT_TRUE(seen.lines.isEmpty()) << seen.lines.join(QLatin1Char('|')).toStdString();
}

TEST(DebugOutput, PrintKeepsTheTextAndEndsTheLineItself)
{
    Rules rules(QStringLiteral("velto.debug.debug=true"));
    const struct {
        const char *what;
        std::function<void()> print;
        QString message;
    } rows[] = {
        {"one line", [] { debugoutput::print("current volume is: (%d)\n", 37); },
         QStringLiteral("current volume is: (37)")},
        {"no line break", [] { debugoutput::print("destroy success"); }, QStringLiteral("destroy success")},
        {"inner and leading breaks stay",
         [] { debugoutput::print("\n================\n render protocol info source:\n"); },
         QStringLiteral("\n================\n render protocol info source:")},
        {"only the last break goes", [] { debugoutput::print("a\n\n"); }, QStringLiteral("a\n")},
        {"trailing blank stays", [] { debugoutput::print("get sortcaps failed \n"); },
         QStringLiteral("get sortcaps failed ")},
        {"UTF-8 arguments", [] { debugoutput::print("\t-Name:\t%s\n", "Salle \xC3\xA9t\xC3\xA9"); },
         QStringLiteral("\t-Name:\tSalle \u00e9t\u00e9")},
        {"percent in an argument", [] { debugoutput::print("[%s]\n", "100%s"); }, QStringLiteral("[100%s]")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Messages seen;
        row.print();
        ASSERT_EQ(seen.lines.size(), 1);
        EXPECT_EQ(seen.lines.first(), row.message);
    }

    // A text longer than any fixed buffer arrives whole.
    Messages seen;
    const std::string big(70000, 'p');
    debugoutput::print("%s\n", big.c_str());
    ASSERT_EQ(seen.lines.size(), 1);
    EXPECT_EQ(seen.lines.first().size(), 70000);
}

// What a rule turns on. A rule's last ".debug" names the message type, so
// the debug lines of velto.debug take "velto.debug.debug"; "velto.debug"
// alone names a category "velto".
TEST(DebugOutput, CategoriesAndStackLevelFollowTheRules)
{
    const struct {
        const char *rules;
        bool debugLines;
        int stackLevel;
    } rows[] = {
        {"", false, 6},
        {"velto.debug.debug=true", true, 6},
        {"velto.debug=true", false, 6},
        {"velto.*=true", true, 0},
        {"velto.stack.debug=true", false, 0},
        {"velto.stack=true", false, 0},
        {"velto.stack.warning=true", false, 6},
        {"velto.stack=true\nvelto.stack.debug=false", false, 6},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rules);
        Rules rules(QString::fromLatin1(row.rules));
        EXPECT_EQ(veltoDebug().isDebugEnabled(), row.debugLines);
        EXPECT_EQ(debugoutput::stackLogLevel(), row.stackLevel);
    }
}

} // namespace
