// Plug-ins found through the key store: the test plug-in library sits in
// the program folder (bin/); the per-user key store file names it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/componentcontext.h"
#include "runtime/componentcontextrecord.h"
#include "tempfolder.h"

namespace
{

constexpr uint32_t kPluginType = 0x7E570001u;
const char *kKey = "SOFTWARE\\VeltoTest\\plug_in\\";

class PluginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
    void TearDown() override
    {
        if (context_ != nullptr) {
            EXPECT_EQ(ORX_ContextDestroy(context_), M_OK);
        }
    }

    // Writes the per-user key store with one plug-in entry.
    void WriteKey(const std::string &path, uint32_t type = kPluginType,
                  const std::string &extra = std::string())
    {
        char name[16];
        std::snprintf(name, sizeof(name), "%08X", type);
        data_.Write("Nerith/Nerith Projector Velto/keystore.ini",
                    std::string("[") + kKey + name + "]\nMAIN_TYPE=7\nSUB_TYPE=8\nPRIORITY=9\npath=" + path +
                        "\n" + extra);
    }

    void MakeContext()
    {
        ASSERT_EQ(ORX_ContextCreate(nullptr, &context_), M_OK);
        ASSERT_EQ(ORX_SetRegistryPath(context_, kKey), M_OK);
    }

    TempFolder data_;
    ComponentContext *context_ = nullptr;
};

TEST_F(PluginManagerTest, LoadsAPluginFromTheProgramFolder)
{
    ASSERT_TRUE(std::filesystem::exists(VELTO_TEST_PLUGIN_PATH));
    WriteKey(VELTO_TEST_PLUGIN_FILE);
    MakeContext();

    // Known through the key store before it is loaded.
    ComponentInfo info{};
    ASSERT_EQ(ORX_GetComponentInfo(context_, kPluginType, &info), M_OK);
    EXPECT_EQ(info.mainType, 7u);
    EXPECT_EQ(info.subType, 8u);
    EXPECT_EQ(info.priority, 9u);

    void *component = nullptr;
    ASSERT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_OK);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(*static_cast<int *>(component), 42);
    // Registered now: found in the table without the manager.
    EXPECT_EQ(context_->pluginManager->modules->lastIndex, 0);
    component = nullptr;
    ASSERT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_OK);
    EXPECT_EQ(context_->pluginManager->modules->lastIndex, 0); // not loaded twice
}

TEST_F(PluginManagerTest, AbsolutePathInsideTheProgramFolderIsAccepted)
{
    WriteKey(VELTO_TEST_PLUGIN_PATH);
    MakeContext();
    void *component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_OK);
    EXPECT_NE(component, nullptr);
}

TEST_F(PluginManagerTest, PluginOutsideTheProgramFolderIsRefused)
{
    TempFolder elsewhere;
    const std::string copy = elsewhere.path() + "/" + VELTO_TEST_PLUGIN_FILE;
    std::filesystem::copy_file(VELTO_TEST_PLUGIN_PATH, copy);
    WriteKey(copy);
    MakeContext();
    void *component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_FAILED);
    EXPECT_EQ(component, nullptr);
    // The context stays usable and a later request tries again.
    ASSERT_NE(context_->pluginManager, nullptr);
    EXPECT_EQ(context_->pluginManager->modules->lastIndex, -1);
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_FAILED);
}

TEST_F(PluginManagerTest, MissingEntriesAndBadValues)
{
    // A path longer than the 260-byte value buffer, and a type without a path.
    WriteKey(std::string(300, 'a') + ".so", kPluginType,
             "[SOFTWARE\\VeltoTest\\plug_in\\7E570002]\nMAIN_TYPE=1\n");
    MakeContext();
    void *component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_FAILED);
    EXPECT_EQ(ORX_CreateComponent(context_, 0x7E570002u, &component), M_FAILED);
    RegistryPluginManager *manager = context_->pluginManager;
    ASSERT_NE(manager, nullptr);
    // A type with no subkey: the documented 5 from Load, 1 to the caller.
    EXPECT_EQ(manager->methods->Load(manager, 0x7E570003u), M_ALREADY_EXISTS);
    EXPECT_EQ(ORX_CreateComponent(context_, 0x7E570003u, &component), M_FAILED);
    // Incomplete values give 1 from GetInfo.
    ComponentInfo info{};
    EXPECT_EQ(ORX_GetComponentInfo(context_, 0x7E570002u, &info), M_FAILED);
}

TEST_F(PluginManagerTest, EnumerationAddsUnloadedPluginTypes)
{
    WriteKey(VELTO_TEST_PLUGIN_FILE, kPluginType,
             "[SOFTWARE\\VeltoTest\\plug_in\\00000010]\nMAIN_TYPE=1\nSUB_TYPE=2\nPRIORITY=3\n"
             "[SOFTWARE\\VeltoTest\\plug_in\\not-a-type]\n"
             "[SOFTWARE\\VeltoTest\\plug_in\\7E570002]\nMAIN_TYPE=1\n");
    MakeContext();
    auto createNothing = [](ComponentContext *, void **) -> MResult { return M_OK; };
    ASSERT_EQ(ORX_RegisterComponent(context_, 0x10, 0, 0, 0, createNothing), M_OK);

    ComponentEnumIterator *iterator = nullptr;
    ASSERT_EQ(ORX_BeginComponentEnum(context_, &iterator), M_OK);
    std::vector<uint32_t> ids;
    ComponentInfo info{};
    MResult result = M_OK;
    while ((result = ORX_NextComponent(context_, iterator, &info)) == M_OK && ids.size() < 10) {
        ids.push_back(info.typeId);
    }
    // The table first; then the key store's types that are not in the table
    // (0x10 is, the others cannot be read).
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x10, ORX_TYPE_PLUGIN_MANAGER, kPluginType}));
    EXPECT_EQ(result, M_FAILED);
    EXPECT_EQ(ORX_EndComponentEnum(context_, iterator), M_OK);
}

TEST_F(PluginManagerTest, NoKeyMeansNoManager)
{
    MakeContext();
    void *component = nullptr;
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_FAILED);
    EXPECT_EQ(context_->pluginManager, nullptr);
    // Once the key appears, a later request finds it.
    WriteKey(VELTO_TEST_PLUGIN_FILE);
    EXPECT_EQ(ORX_CreateComponent(context_, kPluginType, &component), M_OK);
}

} // namespace
