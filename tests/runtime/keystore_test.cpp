// The INI key store that stands in for the registry.
#include "keystore/keystore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tempfolder.h"

namespace
{

// kSystem and kUser share one key, spelled in different case. MAIN_TYPE and path stand in both and
// SUB_TYPE only in kUser, so each read in the first test shows which text answered.
const char *kSystem = R"(; system-wide
[SOFTWARE\Maker\plug_in\0000000A]
MAIN_TYPE = 1
path=libsystem.so

[SOFTWARE\Maker\plug_in\0000000b\deeper]
[SOFTWARE\Maker\other]
name = " spaced value "
)";

const char *kUser = R"([software\maker\PLUG_IN\0000000A]
MAIN_TYPE=2
SUB_TYPE=0x20
path=libuser.so
[SOFTWARE\Maker\plug_in\0000000C]
)";

TEST(KeyStore, LayersPathsAndValues)
{
    KeyStore store;
    // The order of these two calls decides the values: with kUser added first, the reads further
    // down would give libuser.so and 2 instead of libsystem.so and 1.
    store.AddText(kSystem);
    store.AddText(kUser);

    // Keys: sections and their ancestors exist; case and extra separators do
    // not matter.
    EXPECT_TRUE(store.HasKey("SOFTWARE\\Maker\\plug_in\\"));
    // No section is named 0000000b alone; it exists only as the parent of the section that ends in
    // deeper.
    EXPECT_TRUE(store.HasKey("software\\\\maker\\plug_in\\0000000B"));
    EXPECT_TRUE(store.HasKey("SOFTWARE\\Maker\\plug_in\\0000000b\\deeper"));
    // A key matches by whole path parts, so "plug" must not be found as the beginning of
    // "plug_in".
    EXPECT_FALSE(store.HasKey("SOFTWARE\\Maker\\plug"));
    EXPECT_FALSE(store.HasKey("SOFTWARE\\Nobody"));

    // The names of both layers are merged: 0000000A is listed once, and 0000000b keeps the
    // spelling of its section line. The order ignores case, since by plain character codes
    // "0000000C" would come before "0000000b".
    EXPECT_EQ(store.SubKeyNames("SOFTWARE\\Maker\\plug_in"),
              (std::vector<std::string>{"0000000A", "0000000b", "0000000C"}));
    EXPECT_EQ(store.SubKeyNames("SOFTWARE\\Maker"), (std::vector<std::string>{"other", "plug_in"}));

    // The first layer wins for a value both give; the second fills the gaps.
    std::string text;
    uint32_t number = 0;
    ASSERT_TRUE(store.ReadText("SOFTWARE\\Maker\\plug_in\\0000000A", "PATH", &text));
    EXPECT_EQ(text, "libsystem.so");
    ASSERT_TRUE(store.ReadNumber("SOFTWARE\\Maker\\plug_in\\0000000A", "MAIN_TYPE", &number));
    EXPECT_EQ(number, 1u);
    // SUB_TYPE is given only by the second text, and its 0x prefix makes it hexadecimal: 0x20 is
    // 32.
    ASSERT_TRUE(store.ReadNumber("SOFTWARE\\Maker\\plug_in\\0000000A", "SUB_TYPE", &number));
    EXPECT_EQ(number, 0x20u);
    EXPECT_FALSE(store.ReadNumber("SOFTWARE\\Maker\\plug_in\\0000000A", "PRIORITY", &number));
    // Quotes keep the spaces at both ends of a value, while the unquoted "MAIN_TYPE = 1" is read
    // without the spaces around the equals sign.
    ASSERT_TRUE(store.ReadText("SOFTWARE\\Maker\\other", "name", &text));
    EXPECT_EQ(text, " spaced value ");
}

TEST(KeyStore, Numbers)
{
    // A number must use up the whole text, so "12abc" and "0x" fail. A leading zero does not mean
    // octal: "010" is ten. 4294967295 is the largest value 32 bits hold, and one more is refused
    // rather than wrapped.
    const struct {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {{"288", true, 288},       {"0x120", true, 0x120},
                 {"010", true, 10},        {"4294967295", true, 0xFFFFFFFFu},
                 {"4294967296", false, 0}, {"-1", false, 0},
                 {"12abc", false, 0},      {"", false, 0},
                 {"0x", false, 0}};
    for (const auto &c : cases) {
        KeyStore store;
        store.AddText(std::string("[K]\nv=") + c.text + "\n");
        uint32_t value = 7;
        EXPECT_EQ(store.ReadNumber("K", "v", &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(KeyStore, DefaultFilesAreBesideTheProgramAndInTheDataFolder)
{
    TempFolder data;
    // The environment belongs to the whole process, so the variable is removed again at the end of
    // the test. It must be set before the folder functions are asked.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(KeyStore::DataFolder(), data.path() + "/Nerith/Nerith Projector Velto");
    EXPECT_EQ(KeyStore::UserFilePath(), KeyStore::DataFolder() + "/keystore.ini");
    EXPECT_EQ(KeyStore::SystemFilePath(), KeyStore::ProgramFolder() + "/keystore.ini");
    // canonical resolves symbolic links and throws if the folder does not exist, so this
    // comparison needs the built bin folder in place.
    EXPECT_EQ(KeyStore::ProgramFolder(),
              std::filesystem::canonical(std::string(VELTO_BINARY_DIR) + "/bin").string());

    // The file has to be written before LoadDefault, while XDG_DATA_HOME still points at the
    // temporary folder.
    data.Write("Nerith/Nerith Projector Velto/keystore.ini", "[User\\Key]\nv=1\n");
    KeyStore store;
    EXPECT_TRUE(store.LoadDefault());
    EXPECT_TRUE(store.HasKey("User\\Key"));

    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    setenv("XDG_DATA_HOME", "relative", 1);
    // rfind with position 0 can match only at the start of the text, so this is a "does not start
    // with" check.
    EXPECT_NE(KeyStore::DataFolder().rfind("relative", 0), 0u);
    unsetenv("XDG_DATA_HOME");
}

} // namespace
