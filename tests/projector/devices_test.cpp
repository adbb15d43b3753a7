// The agent's record copies and the projector device list with its rows.
#include "appmodule.h"
#include "busycursor.h"
#include "deviceitem.h"
#include "dmcagentimpl.h"
#include "dmrdevicemanager.h"
#include "recordcopies.h"
#include "utilities.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// Checks how device records are copied and freed, how the device manager turns the agent's signals
// into listed devices, and what the list rows and busy cursor guards report. The copy tests build
// heap records, because freeRenderDescCopy has to release every block of them. The list tests emit
// the agent's signals themselves with records the test owns, then look at the manager's devices
// and signals. Their fixture builds the hub before the manager and drops the manager first.
char *heap(const char *text)
{
    // strlen leaves out the terminator that strcpy also writes, so "m" needs 2 bytes.
    char *out = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    std::strcpy(out, text);
    return out;
}

// A record as the stack hands one over: every text filled, two icons.
YRGUPNP_MediaRenderDesc *fullRecord(const char *udn)
{
    // Zeroed memory keeps any field not filled below null, so the free function meets no wild
    // pointer.
    auto *r = static_cast<YRGUPNP_MediaRenderDesc *>(std::calloc(1, sizeof(YRGUPNP_MediaRenderDesc)));
    r->szUDN = heap(udn);
    r->szFriendlyName = heap("Hall projector");
    r->szManufacturer = heap("m");
    r->szManufacturerURL = heap("u");
    r->szModelName = heap("n");
    r->szModelNumber = heap("1");
    r->szModelURL = heap("u");
    r->szSerialNumber = heap("s");
    r->szIpAddr = heap("10.77.0.3");
    r->szLocalIpAddr = heap("10.77.0.1");
    // The value is 0x102, or 258, and its low byte is 2, which matches the two icons allocated
    // below. Code that took the whole number would run far past the pointer array.
    r->nIconCount = 2 | 0x100; // only the low byte counts
    // The icons add seven blocks: this array, two icon structs and two texts in each. With the ten
    // texts above and the record itself, 18 blocks have to be freed.
    r->ppIcons = static_cast<YRGUPNP_DeviceIcon **>(std::calloc(2, sizeof(YRGUPNP_DeviceIcon *)));
    for (int i = 0; i < 2; ++i) {
        r->ppIcons[i] = static_cast<YRGUPNP_DeviceIcon *>(std::calloc(1, sizeof(YRGUPNP_DeviceIcon)));
        r->ppIcons[i]->szMimeType = heap("image/png");
        r->ppIcons[i]->szUrl = heap("http://10.77.0.3/icon.png");
    }
    return r;
}

TEST(RecordCopies, CopiesHoldUdnNameAndAddressOnly)
{
    YRGUPNP_MediaRenderDesc *stackRecord = fullRecord("udn-1");
    YRGUPNP_MediaRenderDesc *copy = copyRenderDesc(stackRecord);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->szUDN, "udn-1");
    EXPECT_STREQ(copy->szFriendlyName, "Hall projector");
    EXPECT_STREQ(copy->szIpAddr, "10.77.0.3");
    // Different pointers prove that the text was duplicated, which lets the copy outlive the
    // stack's record.
    EXPECT_NE(copy->szUDN, stackRecord->szUDN);
    EXPECT_EQ(copy->szLocalIpAddr, nullptr);
    EXPECT_EQ(copy->szModelName, nullptr);
    EXPECT_EQ(copy->ppIcons, nullptr);

    YRGUPNP_MediaServerDesc *server = copyServerDesc(stackRecord);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->szFriendlyName, "Hall projector");
    // Made from the same record, the server copy drops even the address that the renderer copy
    // keeps.
    EXPECT_EQ(server->szIpAddr, nullptr);

    // The free functions take the full layout too (the sanitizer build checks
    // that every block goes exactly once).
    freeRenderDescCopy(stackRecord);
    // The copies go after the record they were made from, so a block shared with it would be freed
    // twice here.
    freeRenderDescCopy(copy);
    freeServerDescCopy(server);

    // A record without a UDN has nothing to key a copy by; a missing name
    // makes an empty one.
    YRGUPNP_MediaRenderDesc bare{};
    // Null is the answer for a record without a UDN, so callers have to test the result before
    // using it.
    EXPECT_EQ(copyRenderDesc(&bare), nullptr);
    char udn[] = "udn-2";
    // bare borrows a local array, so only the copy made from it may go to the free function.
    bare.szUDN = udn;
    YRGUPNP_MediaRenderDesc *named = copyRenderDesc(&bare);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->szFriendlyName, "");
    freeRenderDescCopy(named);
}

class DeviceListTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }
    void SetUp() override
    {
        // Removing the folder before the hub is built keeps data stored by an earlier run out of
        // this one.
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        agent = hub->dmcAgent();
        manager = std::make_unique<CDMRDeviceManager>();
    }
    void TearDown() override
    {
        // The manager goes while the hub it was built on still exists. A test may have reset it
        // already; resetting an empty unique_ptr does nothing.
        manager.reset();
        hub.reset();
    }
    // The record only borrows its three texts, so the caller's arrays must outlive it. Fields not
    // set here are null or zero.
    YRGUPNP_MediaRenderDesc record(char *udn, char *name, char *address)
    {
        YRGUPNP_MediaRenderDesc r{};
        r.szUDN = udn;
        r.szFriendlyName = name;
        r.szIpAddr = address;
        return r;
    }

    std::unique_ptr<AppModule> hub;
    // Borrowed from the hub, so it must not be used once the hub is reset.
    DMCAgentImpl *agent = nullptr;
    std::unique_ptr<CDMRDeviceManager> manager;
};

TEST_F(DeviceListTest, AddRemoveAndIds)
{
    char udnA[] = "udn-a", udnB[] = "udn-b", nameA[] = "A", nameB[] = "", ip[] = "10.77.0.3";
    YRGUPNP_MediaRenderDesc a = record(udnA, nameA, ip), b = record(udnB, nameB, ip);
    QSignalSpy added(manager.get(), &CBaseDeviceManager::deviceAdded);
    emit agent->deviceAdded(&a);
    emit agent->deviceAdded(&a); // listed already: nothing
    emit agent->deviceAdded(&b);
    // Three emits give two signals, because the second one repeats a record already listed.
    ASSERT_EQ(added.count(), 2);
    CDMRDevice *devA = manager->device(QStringLiteral("udn-a"));
    CDMRDevice *devB = manager->device(QStringLiteral("udn-b"));
    ASSERT_TRUE(devA && devB);
    // The repeated add in between used up no id, so the two devices have neighbouring numbers.
    EXPECT_EQ(devB->id(), devA->id() + 1);
    EXPECT_EQ(devA->name(), QStringLiteral("A"));
    EXPECT_EQ(devB->name(), QString()); // an empty friendly name
    EXPECT_EQ(devA->address(), QStringLiteral("10.77.0.3"));
    // The device refers to the very record that was announced, not to a copy of it.
    EXPECT_EQ(devA->renderer(), &a);

    // The receiver can still read the device in its handler.
    int seenId = 0;
    YRGUPNP_MediaRenderDesc *seenRecord = nullptr;
    // The handler takes plain values out of the device while it can still be read, and the checks
    // after the emit use only those. The cast is needed because the signal carries the base type,
    // which the renderer record is not read through.
    QObject::connect(manager.get(), &CBaseDeviceManager::deviceRemoved, manager.get(), [&](CBaseDevice *d) {
        seenId = d->id();
        seenRecord = static_cast<CDMRDevice *>(d)->renderer();
    });
    // Read before the removal, so that the comparison does not touch devA after it has left the
    // list.
    const int oldId = devA->id();
    emit agent->deviceRemoved(&a);
    EXPECT_EQ(seenId, oldId);
    EXPECT_EQ(seenRecord, &a);
    EXPECT_EQ(manager->device(QStringLiteral("udn-a")), nullptr);

    // Unknown: nothing; listed again: a new, higher id.
    emit agent->deviceRemoved(&a);
    emit agent->deviceAdded(&a);
    ASSERT_NE(manager->device(QStringLiteral("udn-a")), nullptr);
    // Ids are not reused: if A had 1 and B has 2, the relisted A must get more than 2.
    EXPECT_GT(manager->device(QStringLiteral("udn-a"))->id(), devB->id());

    // A removal that carries another record of the same UDN (a stale one)
    // leaves the listed device alone.
    char udnA2[] = "udn-a";
    // The UDN text is equal but the record's address differs, so a removal matched by UDN alone
    // would fail this check.
    YRGUPNP_MediaRenderDesc stale = record(udnA2, nameA, ip);
    emit agent->deviceRemoved(&stale);
    EXPECT_NE(manager->device(QStringLiteral("udn-a")), nullptr);
}

// Tearing down a manager with two devices still listed emits no deviceRemoved, so receivers cannot
// count on that signal for cleanup at shutdown.
TEST_F(DeviceListTest, DestroyingTheManagerDeletesSilently)
{
    char udnA[] = "udn-a", udnB[] = "udn-b", name[] = "P", ip[] = "10.77.0.3";
    YRGUPNP_MediaRenderDesc a = record(udnA, name, ip), b = record(udnB, name, ip);
    emit agent->deviceAdded(&a);
    emit agent->deviceAdded(&b);
    ASSERT_EQ(manager->count(), 2);
    QSignalSpy removed(manager.get(), &CBaseDeviceManager::deviceRemoved);
    manager.reset();
    EXPECT_EQ(removed.count(), 0);
    emit agent->deviceRemoved(&a); // no longer connected
}

TEST(DeviceRows, ProjectorAndParticipantRows)
{
    shelltest::app();
    CDeviceItem projector(QStringLiteral("Hall"), nullptr);
    EXPECT_EQ(projector.text(), QStringLiteral("Hall"));
    EXPECT_EQ(projector.type(), 0);
    CDmcDeviceItem participant(QStringLiteral("id-1"), QStringLiteral("Ann"), 2);
    // The row's text carries a three-space indent, so code that needs to identify a participant
    // should use dmcId() instead of comparing the text with the name.
    EXPECT_EQ(participant.text(), QStringLiteral("   Ann"));
    EXPECT_EQ(participant.dmcId(), QStringLiteral("id-1"));
    EXPECT_EQ(participant.position(), 2);
}

TEST(BusyCursor, NestedGuardsRestoreTheCursorOnce)
{
    shelltest::app();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        BusyCursor outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        {
            BusyCursor inner;
            EXPECT_EQ(BusyCursor::depth(), 2);
        }
        // One guard is still alive here, so the end of the inner one must not have taken the
        // cursor away.
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    // Qt keeps override cursors on a stack, so null here means that each one set was also
    // restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(BusyCursor::depth(), 0);
}

} // namespace
