// The vendor reply and notice handlers fed the texts a projector may send,
// as the stack would hand them over, with the facade bound to a renderer
// record and the panel listening: the display modes and screen positions
// that are stored and sent on, and the name answers that count for their
// sender. The same handlers against the simulated projector are in the LAN
// suites.
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrplayercontroller.h"
#include "setting.h"
#include "uistringtable.h"
#include "utilities.h"
#include "vendorreplies.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <memory>
#include <string>

namespace
{

const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

class VendorRepliesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }

    void SetUp() override
    {
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        facade = DMRPlayerController::instance();
        facade->onSetDisplayMode(0, true);
        facade->onSetScreenIndex(0, true);
        record.szUDN = udn;
        // Without a started stack the controller sends nothing; the
        // handlers find it by the record's UDN all the same.
        facade->bindRenderer(&record);
        ASSERT_TRUE(facade->onDMRReady());
    }
    void TearDown() override
    {
        facade->unbindRenderer(&record, false);
        hub.reset();
    }

    void reply(const std::string &text) { OnXVroCommandEx(0, text.c_str(), 0, udn, 0); }
    void notice(const std::string &text)
    {
        UpnpEventPair pair{"X_ARG_TYPE_CommonInfo", text.c_str(), nullptr, nullptr};
        UpnpEventPair *pairs[] = {&pair};
        UpnpEventRecord event{0, 1, udn, "urn:schemas-upnp-org:service:AVTransport:1", pairs};
        MRCPCallBack::OnLastChange(&event, 0, nullptr);
    }
    int storedDisplayMode() const
    {
        return QSettings(hub->settingsPath(), QSettings::IniFormat)
            .value(QStringLiteral("DisplayMode"))
            .toInt();
    }

    char udn[64] = "7a3c91e2-5b4d-4f86-a1c3-000000000002";
    YRGUPNP_MediaRenderDesc record{};
    std::unique_ptr<AppModule> hub;
    DMRPlayerController *facade = nullptr;
};

// A display mode outside one-way and four-way is neither stored nor used:
// the answer is dropped whole. Text that is no number reads as 0, as in
// every integer field.
TEST_F(VendorRepliesTest, DisplayModeAnswerTable)
{
    Setting panel;
    QSignalSpy answers(facade, &DMRPlayerController::sigGetDisplayModeRet);
    const struct {
        const char *field;
        int mode; // -1: dropped
    } rows[] = {
        {"0", 0}, {"1", 1},      {" 1 ", 1},         {"2", -1},           {"-1", -1},           {"x", 0},
        {"", 0},  {"99999", -1}, {"2147483647", -1}, {"99999999999", -1}, {"-99999999999", -1}, {"+1", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.field);
        const int before = row.mode < 0 ? 1 : 1 - row.mode;
        panel.onGetDisplayModeRet(before);
        ASSERT_EQ(storedDisplayMode(), before);
        answers.clear();
        reply(std::string("VRO_GET_DISPLAY_MODE;") + row.field);
        const int expected = row.mode < 0 ? before : row.mode;
        EXPECT_EQ(answers.count(), row.mode < 0 ? 0 : 1);
        EXPECT_EQ(panel.displayMode(), expected);
        EXPECT_EQ(storedDisplayMode(), expected);
        EXPECT_EQ(hub->displayMode(), expected);
        EXPECT_EQ(facade->onGetDisplayMode(), expected);
    }
}

TEST_F(VendorRepliesTest, ModesAndPositionsOfRepliesAndNoticesTable)
{
    QSignalSpy moderator(facade, &DMRPlayerController::sigSetModeRatorRet);
    QSignalSpy allowed(facade, &DMRPlayerController::sigShareAllowed);
    QSignalSpy display(facade, &DMRPlayerController::sigDisplayChanged);
    const struct {
        bool isNotice;
        const char *text;
        QSignalSpy *spy;
        QVariantList args; // empty: dropped
    } rows[] = {
        {false, "VRO_SET_MODERATOR;1;0", &moderator, {1, 0}},
        {false, "VRO_SET_MODERATOR;1;1", &moderator, {1, 1}},
        {false, "VRO_SET_MODERATOR;1;2", &moderator, {}},
        {false, "VRO_SET_MODERATOR;1;99999", &moderator, {}},
        {false, "VRO_SET_MODERATOR;1;x", &moderator, {1, 0}},
        {false, "VRO_PUSH_ALLOWED;1;3", &allowed, {1, 3}},
        {false, "VRO_PUSH_ALLOWED;0;-1", &allowed, {0, -1}},
        {false, "VRO_PUSH_ALLOWED;1;4", &allowed, {}},
        {false, "VRO_PUSH_ALLOWED;1;-2", &allowed, {}},
        {false, "VRO_PUSH_ALLOWED;1;99999", &allowed, {}},
        {false, "VRO_PUSH_ALLOWED;1;-99999999999", &allowed, {}},
        {false, "VRO_PUSH_ALLOWED;x;y", &allowed, {0, 0}},
        // A single screen's answer other than 0 refuses, whatever its size.
        {false, "VRO_PUSH_ALLOWED;0;5", &allowed, {0, -1}},
        {false, "VRO_PUSH_ALLOWED;0;99999999999", &allowed, {0, -1}},
        {false, "VRO_PUSH_ALLOWED;7;9", &allowed, {7, -1}},
        {true, "VRO_DISPLAY_CHANGED;id;0", &display, {0}},
        {true, "VRO_DISPLAY_CHANGED;id;1", &display, {1}},
        {true, "VRO_DISPLAY_CHANGED;id;7", &display, {}},
        {true, "VRO_DISPLAY_CHANGED;id;-99999", &display, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        moderator.clear();
        allowed.clear();
        display.clear();
        if (row.isNotice)
            notice(row.text);
        else
            reply(row.text);
        EXPECT_EQ(moderator.count() + allowed.count() + display.count(), row.args.isEmpty() ? 0 : 1);
        if (!row.args.isEmpty() && row.spy->count() == 1) {
            EXPECT_EQ(row.spy->at(0), row.args);
        }
    }
}

// The stack keeps UDNs without "uuid:"; a projector may name itself with
// it. Naming another projector, either way, stays refused.
TEST_F(VendorRepliesTest, NameAnswerUdnTable)
{
    DMCAgentImpl *agent = hub->dmcAgent();
    QSignalSpy names(agent, &DMCAgentImpl::sigDmrNameRet);
    const std::string own = udn;
    const std::string other = "7a3c91e2-5b4d-4f86-a1c3-000000000003";
    const struct {
        std::string udnField;
        bool counts;
    } rows[] = {
        {own, true},        {"uuid:" + own, true},       {"UUID:" + own, true},
        {other, false},     {"uuid:" + other, false},    {"uuid:", false},
        {"", false},        {"uuid:uuid:" + own, false}, {own + " ", false},
        {"x" + own, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.udnField);
        for (bool asNotice : {false, true}) {
            names.clear();
            const std::string text = "VRO_GET_DMR_NAME;" + row.udnField + ";Hall";
            if (asNotice)
                notice(text);
            else
                reply(text);
            ASSERT_EQ(names.count(), row.counts ? 1 : 0) << (asNotice ? "notice" : "reply");
            if (row.counts) { // in the form the projector rows are matched by
                EXPECT_EQ(names.at(0).at(0).toStringList(),
                          (QStringList{QStringLiteral("VRO_GET_DMR_NAME"), QString::fromStdString(own),
                                       QStringLiteral("Hall")}));
            }
        }
    }
}

} // namespace
