// The forms in which the program shows and logs what a device on the LAN
// gave, and where the shown form is used: the projector list, a renamed
// row, the participant rows and boxes.
#include "appmodule.h"
#include "deviceitem.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "peertext.h"
#include "setting.h"
#include "uistringtable.h"
#include "utilities.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeySequence>
#include <QToolButton>

#include <memory>

namespace
{

// Initialised at namespace scope, so the call is made before gtest runs a test, and so before a
// module or a panel exists in this process.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// ASCII only, so the count is the same in characters, UTF-16 units and UTF-8 bytes; the expected
// lengths below rest on that.
QString longName(int characters)
{
    return QString(characters, QLatin1Char('n'));
}

TEST(PeerText, ShownNameTable)
{
    // The ellipsis comes on top of the limit: a name that is cut is kShownNameLength characters
    // plus one.
    const QString cut = longName(peertext::kShownNameLength) + QStringLiteral("\u2026");
    // Some rows differ in ways easily missed. U+0085 is a line break and turns into a space, while
    // its neighbour U+009B just goes. "\r\n" gives two spaces, one for each character. Only the
    // ESC of a sequence is dropped, its "[2J" stays as plain text. In the last row the limit falls
    // inside a surrogate pair: the first U+1F4FD is kept whole, so kShownNameLength + 1 UTF-16
    // units stand before the ellipsis.
    const struct {
        const char *name;
        QString received;
        QString shown;
    } rows[] = {
        {"plain", QStringLiteral("Hall projector"), QStringLiteral("Hall projector")},
        {"beyond ASCII", QStringLiteral("\u4f1a\u8bae\u5ba4 B"), QStringLiteral("\u4f1a\u8bae\u5ba4 B")},
        {"C0 controls", QStringLiteral("Ha\x01ll\x07\x7f"), QStringLiteral("Hall")},
        {"ESC sequence", QStringLiteral("\x1b[2J\x1b[31mRed"), QStringLiteral("[2J[31mRed")},
        {"C1 controls", QStringLiteral("A\u0085B\u009bC"), QStringLiteral("A BC")},
        {"line breaks and tabs", QStringLiteral("Room\r\n204\tB\u2028C"), QStringLiteral("Room  204 B C")},
        {"right-to-left override", QStringLiteral("Hall\u202Egpj.exe"), QStringLiteral("Hallgpj.exe")},
        {"every reordering mark",
         QStringLiteral("\u200e\u200f\u061c\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069X"),
         QStringLiteral("X")},
        {"zero-width space, word joiner, byte order mark", QStringLiteral("\ufeffHall\u200b\u2060 A\u200d"),
         QStringLiteral("Hall A")},
        {"soft hyphen and other format characters", QStringLiteral("Ha\u00adll\u180e\U000E0041"),
         QStringLiteral("Hall")},
        {"ampersand stays", QStringLiteral("R&D Hall"), QStringLiteral("R&D Hall")},
        {"only controls", QStringLiteral("\x1b\x01\u202e\u200b"), QString()},
        {"empty", QString(), QString()},
        {"at the length", longName(peertext::kShownNameLength), longName(peertext::kShownNameLength)},
        {"one beyond", longName(peertext::kShownNameLength + 1), cut},
        {"100 KB", longName(100 * 1024), cut},
        {"controls do not count towards the length",
         QStringLiteral("\x01\x02\u200b") + longName(peertext::kShownNameLength) + QStringLiteral("\u202e"),
         longName(peertext::kShownNameLength)},
        {"a character beyond the BMP is not split",
         QString(peertext::kShownNameLength - 1, QLatin1Char('n')) + QStringLiteral("\U0001F4FD\U0001F4FD"),
         QString(peertext::kShownNameLength - 1, QLatin1Char('n')) + QStringLiteral("\U0001F4FD\u2026")},
    };
    // EXPECT rather than ASSERT, so a failing row is named and the rows after it still run.
    for (const auto &row : rows)
        EXPECT_EQ(peertext::shownName(row.received), row.shown) << row.name;
}

// Text within the limit comes back unchanged. Longer text is cut at kLoggedLength and followed by
// its full size, counted in the unit of the overload: characters for a QString, bytes for a
// QByteArray.
TEST(PeerText, LoggedTextTakesTheStartAndSaysHowLong)
{
    EXPECT_EQ(peertext::loggedText(QStringLiteral("VRO_GET_DMR_NAME;u;Hall")),
              QStringLiteral("VRO_GET_DMR_NAME;u;Hall"));
    EXPECT_EQ(peertext::loggedText(QByteArray("VRO_GET_DMR_NAME;u;Hall")),
              QStringLiteral("VRO_GET_DMR_NAME;u;Hall"));
    // One million ASCII letters, so both overloads must report the same number and differ only in
    // the unit.
    const QString big = longName(1000000);
    EXPECT_EQ(peertext::loggedText(big),
              longName(peertext::kLoggedLength) + QStringLiteral("\u2026 (1000000 characters)"));
    EXPECT_EQ(peertext::loggedText(big.toUtf8()),
              longName(peertext::kLoggedLength) + QStringLiteral("\u2026 (1000000 bytes)"));
}

// The rows of the panel and the picker show the display form; what the rows
// keep for sending back and matching stays as received.
class ShownNamesTest : public ::testing::Test
{
protected:
    // Runs once for the suite. The application object comes first, and the language is set before
    // the string table is loaded; the table then serves all tests of the suite until
    // TearDownTestSuite releases it.
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }
    void SetUp() override
    {
        // Emptied before the module is built, so nothing an earlier test or run stored there
        // reaches init().
        QDir(appDataFolder()).removeRecursively();
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        // The controller is reached through instance() and not owned by the fixture, so each test
        // puts it at display mode 0 and screen 0 itself.
        DMRPlayerController::instance()->onSetDisplayMode(0, true);
        DMRPlayerController::instance()->onSetScreenIndex(0, true);
    }
    void TearDown() override { module.reset(); }

    std::unique_ptr<AppModule> module;
};

// One name that needs each kind of treatment: an ESC to drop, a reordering mark to drop, a line
// break to turn into spaces, and 100 KB of letters to cut.
QString hostileName()
{
    return QStringLiteral("\x1b[31mHall\u202Egpj.exe\r\n") + longName(100 * 1024);
}

TEST_F(ShownNamesTest, ProjectorRowsShowTheDisplayForm)
{
    const QString hostile = hostileName();
    const QString shown = peertext::shownName(hostile);
    // The 17 is what stands before the letters once cleaned: "[31m" is 4, "Hall" 4, "gpj.exe" 7
    // and the two spaces from "\r\n" 2. Spelling the result out keeps the later comparisons from
    // testing shownName() only against itself.
    ASSERT_EQ(shown, QStringLiteral("[31mHallgpj.exe  ") + longName(peertext::kShownNameLength - 17) +
                         QStringLiteral("\u2026"));
    Setting panel;
    CDMRDeviceManager manager;
    QByteArray udn("udn-hall");
    YRGUPNP_MediaRenderDesc record{};
    // The record points into the buffer of udn and owns nothing, so udn must stay alive and
    // unchanged while the record is used. The braces above zero its other fields.
    record.szUDN = udn.data();
    CDMRDevice device(&manager, hostile, QString::fromLatin1(udn), QString(), &record);
    panel.onDeviceAdded(&device);
    ASSERT_EQ(panel.listWidget->count(), 1);
    // How much is elided depends on the font and the list's width, so no fixed text can be
    // expected. Without its last character, the ellipsis, the row must be a beginning of the
    // display form.
    const QString text = panel.listWidget->item(0)->text();
    // Elided to the list's width on top of the display form.
    EXPECT_TRUE(shown.startsWith(text.chopped(1)) || text == shown) << text.toStdString();
    // Looks for the raw characters themselves, apart from what shownName() returns.
    EXPECT_FALSE(text.contains(QChar(0x1b)) || text.contains(QChar(0x202e)) ||
                 text.contains(QLatin1Char('\n')));
    EXPECT_EQ(device.name(), hostile);

    // A name answer renames the row in the display form, not elided.
    panel.onDmrNameRet({QStringLiteral("VRO_GET_DMR_NAME"), QStringLiteral("udn-hall"), hostile});
    EXPECT_EQ(panel.listWidget->item(0)->text(), shown);
    // The device is declared after the panel and destroyed before it, so the panel is told while
    // the pointer is still valid.
    panel.onDeviceRemoved(&device);
}

TEST_F(ShownNamesTest, ParticipantRowsAndBoxesShowTheDisplayForm)
{
    const QString hostile = hostileName();
    const QString shown = peertext::shownName(hostile);
    // A row built directly, without a panel: the three spaces belong to the row's text, not to the
    // name.
    CDmcDeviceItem row(QStringLiteral("id7"), hostile, 2);
    EXPECT_EQ(row.text(), QStringLiteral("   ") + shown);
    EXPECT_EQ(row.dmcName(), hostile);

    Setting panel;
    // Role and display mode are set before the list arrives, so the answer is handled by a panel
    // already in the state under test.
    panel.takeModeratorRole();
    panel.onDisplayModeChange(1);
    QString escaped = hostile;
    // ";" separates the fields of a command, so one inside a name is written as "!@!". This name
    // has none and passes through unchanged.
    escaped.replace(QLatin1Char(';'), QStringLiteral("!@!"));
    // An entry is id, name and a number, split by commas. The 2 at its end is the box in which the
    // name is looked for next.
    panel.onGetDMCListRet(
        {QStringLiteral("VRO_GET_DMC_LIST"), QStringLiteral("id7,") + escaped + QStringLiteral(",2")});
    EXPECT_EQ(panel.screenBox(2)->text(), shown);
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(panel.participantRows().size(), 1);
    EXPECT_EQ(panel.participantRows().first()->dmcName(), hostile);
    // A pick shows the name in the box it lands in, elided on top.
    panel.onSetScreenIndex(QStringLiteral("id7"), hostile, 0, 2);
    // The box elides by its own width, so only the bounds are checked: some text, no raw controls,
    // and at most the limit plus an ellipsis.
    const QString picked = panel.screenBox(0)->text();
    EXPECT_FALSE(picked.isEmpty());
    EXPECT_FALSE(picked.contains(QChar(0x1b)) || picked.contains(QChar(0x202e)));
    EXPECT_LE(picked.size(), peertext::kShownNameLength + 1);
}

// Two projectors whose names differ only by characters that show nothing
// show different names no more; an "&" shows as itself in the boxes, which
// take it for a shortcut, and binds no key. Rows and boxes keep, match and
// send back the names as received.
TEST_F(ShownNamesTest, NamesShowWhatTheySayInEveryBox)
{
    const struct {
        const char *name;
        QString received;
        QString shown;
    } rows[] = {
        {"ampersand", QStringLiteral("R&D Hall"), QStringLiteral("R&D Hall")},
        {"two of them", QStringLiteral("&&"), QStringLiteral("&&")},
        {"one at the end", QStringLiteral("Hall &"), QStringLiteral("Hall &")},
        {"zero-width space", QStringLiteral("R&D\u200b Hall"), QStringLiteral("R&D Hall")},
        {"word joiner and byte order mark", QStringLiteral("\ufeffHall\u2060"), QStringLiteral("Hall")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Panel, manager and device are new for each row, so no name is left over from the row
        // before.
        Setting panel;
        CDMRDeviceManager manager;
        QByteArray udn("udn-hall");
        YRGUPNP_MediaRenderDesc record{};
        record.szUDN = udn.data();
        CDMRDevice device(&manager, row.received, QString::fromLatin1(udn), QString(), &record);
        panel.onDeviceAdded(&device);
        ASSERT_EQ(panel.listWidget->count(), 1);
        EXPECT_EQ(panel.listWidget->item(0)->text(), row.shown);
        EXPECT_EQ(device.name(), row.received);

        panel.takeModeratorRole();
        panel.onDisplayModeChange(1);
        // None of these names holds a ";" or a ",", so they go into the answer without escaping.
        panel.onGetDMCListRet({QStringLiteral("VRO_GET_DMC_LIST"),
                               QStringLiteral("id7,") + row.received + QStringLiteral(",2")});
        ASSERT_EQ(panel.participantRows().size(), 1);
        EXPECT_EQ(panel.participantRows().first()->dmcName(), row.received);
        // List rows take "&" literally, so here the text is compared as it is, with nothing
        // doubled.
        EXPECT_EQ(panel.participantRows().first()->text(), QStringLiteral("   ") + row.shown);
        // What a box paints: "&&" is one "&", a lone "&" marks a key.
        const auto expectShown = [&](QToolButton *box) {
            SCOPED_TRACE(box->objectName().toStdString());
            QString painted = box->text();
            // A box must hold "R&&D Hall": mnemonic() finds no key in it, and folding the pairs
            // gives "R&D Hall". Plain "R&D Hall" would fail here, as it binds Alt+D. The name "&&"
            // has to be held as "&&&&", which folds back to "&&".
            EXPECT_TRUE(QKeySequence::mnemonic(painted).isEmpty()) << painted.toStdString();
            painted.replace(QStringLiteral("&&"), QStringLiteral("&"));
            EXPECT_EQ(painted, row.shown);
        };
        expectShown(panel.screenBox(2));
        // A pick lands the name in another box; then one-way display.
        panel.onSetScreenIndex(QStringLiteral("id7"), row.received, 0, 2);
        expectShown(panel.screenBox(0));
        // Mode 0 uses one box of its own, TBtnBoxSingle, instead of the numbered ones, so its text
        // is checked separately.
        panel.onDisplayModeChange(0);
        panel.onSetScreenIndex(QStringLiteral("id7"), row.received, 0, 0);
        expectShown(panel.TBtnBoxSingle);
        panel.onDeviceRemoved(&device);
    }
}

} // namespace
