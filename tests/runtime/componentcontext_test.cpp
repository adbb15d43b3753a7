// The component context: type table, creation, properties, lock and
// destruction.
#include "runtime/componentcontext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/componentcontextrecord.h"
#include "tempfolder.h"

namespace
{

// Exercises the component context through its ORX_ functions alone, apart from a few looks into
// the record behind it. The fixture gives each of its tests a fresh context with an unused
// registry path and destroys it afterwards; the tests on destruction, pools and version text make
// their own or need none. Registered create functions hand back fixed addresses, so a test can
// tell from the pointer which function ran. Properties are the second thread: they are set as raw
// bytes, and the context itself reads some of them, such as the destroy hook and the memory pool.
constexpr uint32_t kStackType = 0x74657860u;

// Only the addresses of these two matter; their values are never read.
int componentA = 1;
int componentB = 2;
// Written by CreateA alone, so a test that checks it must create through CreateA first.
ComponentContext *lastCaller = nullptr;

MResult CreateA(ComponentContext *context, void **component)
{
    lastCaller = context;
    *component = &componentA;
    return M_OK;
}

MResult CreateB(ComponentContext * /*context*/, void **component)
{
    *component = &componentB;
    return M_OK;
}

// Leaves the output pointer alone and returns a number of its own, so a test can see that the
// caller's result is the create function's, unchanged.
MResult CreateFailing(ComponentContext * /*context*/, void ** /*component*/)
{
    return 77;
}

// Every context here looks for plug-ins under a key nobody has, with an
// empty per-user data folder.
class ComponentContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the context exists, so that nothing done during creation can see the user's
        // real data folder.
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        ASSERT_EQ(ORX_ContextCreate(nullptr, &context_), M_OK);
        ASSERT_EQ(ORX_SetRegistryPath(context_, "SOFTWARE\\VeltoTest\\none"), M_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, and then there may be no
        // context to destroy.
        if (context_ != nullptr) {
            EXPECT_EQ(ORX_ContextDestroy(context_), M_OK);
        }
    }

    // Collects the whole table and hands the result that ended the walk to the caller, because the
    // end code is itself under test.
    std::vector<ComponentInfo> Enumerate(MResult *end)
    {
        std::vector<ComponentInfo> out;
        ComponentEnumIterator *iterator = nullptr;
        EXPECT_EQ(ORX_BeginComponentEnum(context_, &iterator), M_OK);
        ComponentInfo info{};
        MResult result = M_OK;
        // The cap stops a walk that never ends. With 100 entries held, one more successful call
        // leaves the loop with M_OK in result, so a runaway walk shows in the end code too.
        while ((result = ORX_NextComponent(context_, iterator, &info)) == M_OK && out.size() < 100) {
            out.push_back(info);
        }
        *end = result;
        EXPECT_EQ(ORX_EndComponentEnum(context_, iterator), M_OK);
        return out;
    }

    // Members are destroyed after TearDown, so the folder object outlives the context.
    TempFolder data_;
    ComponentContext *context_ = nullptr;
};

std::vector<uint32_t> Ids(const std::vector<ComponentInfo> &infos)
{
    std::vector<uint32_t> ids;
    for (const auto &info : infos) {
        ids.push_back(info.typeId);
    }
    return ids;
}

TEST_F(ComponentContextTest, NewContextHoldsOnlyThePluginManager)
{
    MResult end = M_OK;
    const auto infos = Enumerate(&end);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].typeId, ORX_TYPE_PLUGIN_MANAGER);
    EXPECT_EQ(infos[0].mainType, 0x120u);
    EXPECT_EQ(infos[0].subType, 0x110u);
    EXPECT_EQ(infos[0].priority, 3u);
    EXPECT_EQ(end, M_ALREADY_EXISTS); // no plug-in key: the end without a manager
}

TEST_F(ComponentContextTest, TableIsSortedByUnsignedId)
{
    // Registered out of order on purpose. Compared as signed numbers, 0xFFFFFFFF would be -1 and
    // come first; it has to come last. Its derived fields wrap round to 0, 1 and 2, which does no
    // harm as they are not checked.
    for (uint32_t id : {30u, kStackType, 10u, 20u, 0xFFFFFFFFu}) {
        ASSERT_EQ(ORX_RegisterComponent(context_, id, id + 1, id + 2, id + 3, CreateA), M_OK);
    }
    MResult end = M_OK;
    const auto infos = Enumerate(&end);
    EXPECT_EQ(Ids(infos),
              (std::vector<uint32_t>{10, 20, 30, kStackType, ORX_TYPE_PLUGIN_MANAGER, 0xFFFFFFFFu}));
    // The first entry is id 10, so its main type is 10 + 1 and its priority 10 + 3.
    EXPECT_EQ(infos[0].mainType, 11u);
    EXPECT_EQ(infos[0].priority, 13u);
    // The sequence records the order of registration, not the table order.
    const auto *entry = static_cast<ComponentEntry *>(context_->componentTable->items);
    EXPECT_EQ(entry[0].sequence, 3u); // 10 came fourth (after the manager)
    EXPECT_EQ(entry[4].sequence, 0u); // the manager came first
}

TEST_F(ComponentContextTest, CreateByIdAndDuplicateRegistration)
{
    ASSERT_EQ(ORX_RegisterComponent(context_, kStackType, 0, 0, 0, CreateA), M_OK);
    EXPECT_EQ(ORX_RegisterComponent(context_, kStackType, 0, 0, 0, CreateB), M_ALREADY_EXISTS);
    ASSERT_EQ(ORX_RegisterComponent(context_, 5, 0, 0, 0, CreateFailing), M_OK);

    void *component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, kStackType, &component), M_OK);
    EXPECT_EQ(component, &componentA); // the first create function stays
    EXPECT_EQ(lastCaller, context_);
    EXPECT_EQ(ORX_CreateComponent(context_, 5, &component), 77u); // passed on
    // Cleared because it still holds the address from the first creation; only then does the null
    // check below show that an unknown id leaves the output alone.
    component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, 0x12345678, &component), M_FAILED);
    EXPECT_EQ(component, nullptr);

    ComponentInfo info{};
    EXPECT_EQ(ORX_GetComponentInfo(context_, kStackType, &info), M_OK);
    EXPECT_EQ(info.typeId, kStackType);
    EXPECT_EQ(ORX_GetComponentInfo(context_, 0x12345678, &info), M_FAILED);

    EXPECT_EQ(ORX_CreateComponent(nullptr, kStackType, &component), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_CreateComponent(context_, kStackType, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_RegisterComponent(nullptr, 1, 0, 0, 0, CreateA), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_RegisterComponent(context_, 1, 0, 0, 0, nullptr), M_BAD_ARGUMENT);
    // Type 1 is not registered either, yet the answer is not M_FAILED: the null pointer is judged
    // before the lookup.
    EXPECT_EQ(ORX_GetComponentInfo(context_, 1, nullptr), M_BAD_ARGUMENT);
}

TEST_F(ComponentContextTest, PropertiesAreCopiedAndNeverShrink)
{
    unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(ORX_SetProperty(context_, 0x100, ten, 10), M_OK);
    ten[0] = 99; // the context keeps its own copy
    unsigned char out[32] = {};
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 10), M_OK);
    EXPECT_EQ(out[0], 1);

    const unsigned char four[4] = {40, 41, 42, 43};
    // A shorter write replaces only the front of the value: 40 to 43 go over 1 to 4, while 5 to 10
    // stay and the size remains 10.
    ASSERT_EQ(ORX_SetProperty(context_, 0x100, four, 4), M_OK);
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 4), M_BUFFER_TOO_SMALL); // still 10
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 32), M_OK);
    const unsigned char mixed[10] = {40, 41, 42, 43, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(std::memcmp(out, mixed, 10), 0);

    unsigned char twenty[20];
    std::memset(twenty, 7, sizeof(twenty));
    // A longer write does raise the size, from 10 to 20, so a buffer of 19 is now one byte short.
    ASSERT_EQ(ORX_SetProperty(context_, 0x100, twenty, 20), M_OK);
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 19), M_BUFFER_TOO_SMALL);
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 20), M_OK);
    EXPECT_EQ(out[19], 7);

    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x999, out, 32), M_FAILED);
    EXPECT_EQ(ORX_SetProperty(context_, 0x101, ten, 0), M_BAD_ARGUMENT);
    // The length is signed, so a negative one is refused rather than taken as a huge size.
    EXPECT_EQ(ORX_SetProperty(context_, 0x101, ten, -4), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_SetProperty(context_, 0x101, nullptr, 4), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, nullptr, 32), M_BAD_ARGUMENT);

    EXPECT_EQ(ORX_RemoveProperty(context_, 0x100), M_OK);
    EXPECT_EQ(ORX_RemoveProperty(context_, 0x100), M_FAILED);
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x100, out, 32), M_FAILED);
}

TEST_F(ComponentContextTest, PropertyPointerHonoursTheLimit)
{
    const std::string longPath(299, 'k'); // 300 bytes with the zero
    ASSERT_EQ(ORX_SetRegistryPath(context_, longPath.c_str()), M_OK);
    // Its own address serves as a marker that no stored value can equal, which makes an untouched
    // output visible.
    void *data = &data;
    // Unlike the copying read, a limit that is too small still returns M_OK. A caller must preset
    // the pointer and look at it afterwards, as the result does not tell the two cases apart.
    EXPECT_EQ(ORX_GetPropertyPtr(context_, ORX_PROP_REGISTRY_PATH, &data, 256), M_OK);
    EXPECT_EQ(data, &data); // untouched
    // The limit is inclusive: 300 bytes fit a limit of 300.
    EXPECT_EQ(ORX_GetPropertyPtr(context_, ORX_PROP_REGISTRY_PATH, &data, 300), M_OK);
    EXPECT_EQ(std::string(static_cast<char *>(data)), longPath);

    // The empty path is one byte: its zero.
    ComponentContext *other = nullptr;
    // A fresh context, since the fixture's one has already held a longer path.
    ASSERT_EQ(ORX_ContextCreate(nullptr, &other), M_OK);
    ASSERT_EQ(ORX_SetRegistryPath(other, ""), M_OK);
    char byte[1] = {'x'};
    EXPECT_EQ(ORX_GetPropertyCopy(other, ORX_PROP_REGISTRY_PATH, byte, 1), M_OK);
    EXPECT_EQ(byte[0], '\0');
    EXPECT_EQ(ORX_GetPropertyPtr(other, ORX_PROP_REGISTRY_PATH, &data, 0), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_GetPropertyPtr(other, 0x999, &data, 4), M_FAILED);
    EXPECT_EQ(ORX_SetRegistryPath(other, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_ContextDestroy(other), M_OK);
}

// While someone else holds the lock, every change gives up after the time-out
// with 1 and changes nothing; reads do not wait.
TEST_F(ComponentContextTest, LockTimeOut)
{
    // Both entries must be made before the lock is taken, because these calls need it themselves.
    ASSERT_EQ(ORX_RegisterComponent(context_, 7, 0, 0, 0, CreateA), M_OK);
    const int one = 1;
    ASSERT_EQ(ORX_SetProperty(context_, 0x200, &one, 4), M_OK);

    ASSERT_EQ(MEventWait(context_->lockEvent, 0), M_OK); // take the lock
    void *component = nullptr;
    // The lock does not know its holder: these calls come from the very thread that took it and
    // still time out.
    EXPECT_EQ(ORX_RegisterComponent(context_, 8, 0, 0, 0, CreateA), M_FAILED);
    EXPECT_EQ(ORX_SetProperty(context_, 0x201, &one, 4), M_FAILED);
    EXPECT_EQ(ORX_RemoveProperty(context_, 0x200), M_FAILED);
    EXPECT_EQ(ORX_CreateComponent(context_, 7, &component), M_FAILED);
    EXPECT_EQ(component, nullptr);
    int copy = 0;
    EXPECT_EQ(ORX_GetPropertyCopy(context_, 0x200, &copy, 4), M_OK);
    ComponentInfo info{};
    EXPECT_EQ(ORX_GetComponentInfo(context_, 7, &info), M_OK);
    ASSERT_EQ(MEventSet(context_->lockEvent), M_OK); // give it back

    // M_OK rather than M_ALREADY_EXISTS shows that the timed-out registration of 8 left no entry
    // behind.
    EXPECT_EQ(ORX_RegisterComponent(context_, 8, 0, 0, 0, CreateA), M_OK);
    EXPECT_EQ(ORX_CreateComponent(context_, 7, &component), M_OK);
    EXPECT_EQ(ORX_RemoveProperty(context_, 0x200), M_OK);
}

int hookCalls = 0;
int hookSeen = 0;

// Gets nothing but the data pointer, so it reports through the two globals. The bytes are copied
// out, which asks nothing of their alignment; the property must hold at least an int.
void DestroyHook(void *data)
{
    ++hookCalls;
    std::memcpy(&hookSeen, data, sizeof(hookSeen));
}

TEST(ComponentContextDestroy, CallsTheHookWithItsData)
{
    ComponentContext *context = nullptr;
    ASSERT_EQ(ORX_ContextCreate(nullptr, &context), M_OK);
    const int data = 1234;
    // The property stores the bytes of the function pointer, so it needs a variable whose address
    // can be passed.
    ORX_DestroyHookFn hook = DestroyHook;
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_DESTROY_HOOK_DATA, &data, sizeof(data)), M_OK);
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_DESTROY_HOOK_FUNC, &hook, sizeof(hook)), M_OK);
    hookCalls = 0;
    EXPECT_EQ(ORX_ContextDestroy(context), M_OK);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookSeen, 1234);

    // Without the data, or with a slot that does not hold one address, no call.
    ASSERT_EQ(ORX_ContextCreate(nullptr, &context), M_OK);
    // Four bytes are not a whole address where pointers take eight, so the slot must be ignored
    // and not called.
    const uint32_t shortSlot = 0x1234;
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_DESTROY_HOOK_DATA, &data, sizeof(data)), M_OK);
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_DESTROY_HOOK_FUNC, &shortSlot, 4), M_OK);
    EXPECT_EQ(ORX_ContextDestroy(context), M_OK);
    ASSERT_EQ(ORX_ContextCreate(nullptr, &context), M_OK);
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_DESTROY_HOOK_FUNC, &hook, sizeof(hook)), M_OK);
    EXPECT_EQ(ORX_ContextDestroy(context), M_OK);
    // Still 1 from the first context: neither of the last two destructions reached the hook.
    EXPECT_EQ(hookCalls, 1);

    EXPECT_EQ(ORX_ContextDestroy(nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(ORX_ContextCreate(nullptr, nullptr), M_BAD_ARGUMENT);
}

// A context laid in a pool takes everything from it and gives it all back;
// the plug-in manager comes from the pool named by the memory-context
// property, read as a whole pointer.
TEST(ComponentContextMemory, PoolContextAndMemoryProperty)
{
    alignas(16) static unsigned char buffer[32 * 1024];
    alignas(16) static unsigned char managerBuffer[8 * 1024];
    MemoryContext pool = MPoolInit(buffer, sizeof(buffer));
    MemoryContext managerPool = MPoolInit(managerBuffer, sizeof(managerBuffer));
    auto *header = static_cast<MPoolHeader *>(pool);

    ComponentContext *context = nullptr;
    ASSERT_EQ(ORX_ContextCreate(pool, &context), M_OK);
    EXPECT_GT(header->top, 0u);
    // Counting down makes each new id the smallest so far, so it belongs at the front of the
    // sorted table every time.
    for (uint32_t id = 100; id > 0; --id) {
        ASSERT_EQ(ORX_RegisterComponent(context, id, 0, 0, 0, CreateA), M_OK);
    }
    // The value stored is the pool pointer itself, hence the address of the variable and the size
    // of a pointer.
    ASSERT_EQ(ORX_SetProperty(context, ORX_PROP_MEMORY_CONTEXT, &managerPool, sizeof(managerPool)), M_OK);
    MemoryContext copy = nullptr;
    ASSERT_EQ(ORX_GetPropertyCopy(context, ORX_PROP_MEMORY_CONTEXT, &copy, sizeof(copy)), M_OK);
    EXPECT_EQ(copy, managerPool);

    void *manager = nullptr;
    ASSERT_EQ(ORX_CreateComponent(context, ORX_TYPE_PLUGIN_MANAGER, &manager), M_OK);
    // The address must lie inside the second buffer, which proves the manager did not come from
    // the context's own pool.
    EXPECT_GE(static_cast<unsigned char *>(manager), managerBuffer);
    EXPECT_LT(static_cast<unsigned char *>(manager), managerBuffer + sizeof(managerBuffer));
    auto *typed = static_cast<RegistryPluginManager *>(manager);
    uint32_t type = 0;
    EXPECT_EQ(typed->methods->GetType(typed, &type), M_OK);
    EXPECT_EQ(type, ORX_TYPE_PLUGIN_MANAGER);
    uint32_t major = 0;
    char text[9];
    EXPECT_EQ(typed->methods->GetVersion(typed, &major, nullptr, nullptr, text), M_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_STREQ(text, "05072006");
    // The component is destroyed through its own method, while the context still exists; its pool
    // must be empty at that point already.
    EXPECT_EQ(typed->methods->Destroy(typed), M_OK);
    EXPECT_EQ(static_cast<MPoolHeader *>(managerPool)->top, 0u);

    EXPECT_EQ(ORX_ContextDestroy(context), M_OK);
    EXPECT_EQ(header->top, 0u);
    EXPECT_EQ(header->firstFreeUnits, 0u);
}

TEST(ComponentContextVersion, TextCutToTheBuffer)
{
    // Patch starts at 7 because the expected value is 0, which an unwritten variable could
    // otherwise fake.
    uint32_t major = 0, minor = 0, patch = 7;
    char text[15];
    EXPECT_EQ(ORX_ContextGetVersion(&major, &minor, &patch, text, 15), M_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 2u);
    EXPECT_EQ(patch, 0u);
    EXPECT_STREQ(text, "1.2.0.01302007");
    // The size counts the closing zero: the full text is 14 characters and needs 15 bytes, so 14
    // bytes keep 13 characters.
    EXPECT_EQ(ORX_ContextGetVersion(nullptr, nullptr, nullptr, text, 14), M_OK);
    EXPECT_STREQ(text, "1.2.0.0130200");
    EXPECT_EQ(ORX_ContextGetVersion(nullptr, nullptr, nullptr, text, 2), M_OK); // 9 not passed on
}

} // namespace

namespace
{

// Whatever step of the creation runs out of memory, the result is 4 and the
// pool is left exactly as it was.
TEST(ComponentContextMemory, FailedCreationLeavesNothingAllocated)
{
    // Room for 16 bytes of header and 64 units of 32 bytes, the largest pool the loop tries.
    alignas(16) static unsigned char buffer[16 + 32 * 64];
    bool created = false;
    // Growing the pool one unit at a time moves the point of failure through the creation, until
    // the first size that suffices ends the loop.
    for (uint32_t units = 1; units <= 64 && !created; ++units) {
        MemoryContext pool = MPoolInit(buffer, 16 + 32 * units);
        ASSERT_NE(pool, nullptr);
        ComponentContext *context = nullptr;
        const MResult result = ORX_ContextCreate(pool, &context);
        if (result == M_OK) {
            created = true;
            EXPECT_EQ(ORX_ContextDestroy(context), M_OK);
        } else {
            EXPECT_EQ(result, M_OUT_OF_MEMORY) << units;
        }
        // Checked on both paths: after a failed creation, and after a successful one has been
        // destroyed.
        EXPECT_EQ(static_cast<MPoolHeader *>(pool)->top, 0u) << units << " units";
        EXPECT_EQ(static_cast<MPoolHeader *>(pool)->firstFreeUnits, 0u) << units << " units";
    }
    // Without this, a run in which every size failed would pass and the successful path would go
    // untested.
    EXPECT_TRUE(created);
}

} // namespace
