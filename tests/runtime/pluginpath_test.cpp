// Which configured plug-in paths may be loaded: only real files in the
// program folder.
#include "runtime/pluginpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tempfolder.h"

namespace
{

TEST(ResolvePluginPath, OnlyFilesInTheProgramFolder)
{
    TempFolder root;
    const std::string program = root.path() + "/program";
    const std::string inside = std::filesystem::canonical(root.Write("program/libgood.so", "x")).string();
    const std::string outside = root.Write("elsewhere/libbad.so", "x");
    root.Write("program/sub/libnested.so", "x");
    ASSERT_EQ(symlink(outside.c_str(), (program + "/liblink.so").c_str()), 0);

    const struct {
        std::string configured;
        bool accepted;
    } cases[] = {
        {"libgood.so", true},
        {inside, true},
        {program + "/./libgood.so", true},
        {outside, false},                             // absolute, another folder
        {"../elsewhere/libbad.so", false},            // relative with folders
        {program + "/../elsewhere/libbad.so", false}, // climbs out
        {"liblink.so", false},                        // a link to outside
        {"sub/libnested.so", false},                  // below the folder
        {program + "/sub/libnested.so", false},
        {"libmissing.so", false},
        {"..", false},
        {"", false},
        {"C:\\plugins\\x.dll", false},
    };
    for (const auto &c : cases) {
        std::string resolved;
        EXPECT_EQ(ResolvePluginPath(program, c.configured, &resolved), c.accepted) << c.configured;
        if (c.accepted) {
            EXPECT_EQ(resolved, inside) << c.configured;
        }
    }
}

} // namespace
