// Pieces of the embedded media server that need no network: the
// installation's UDN and the share rules that the server adds and takes
// away again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "upnp/devices/eqo/eqoserver.h"
#include "upnp/sharefilemanager.h"

namespace fs = std::filesystem;

namespace
{

std::string Udn(const std::string &idFile)
{
    UString udn;
    EXPECT_EQ(EqoServer::MachineUdn(idFile.c_str(), udn), 0);
    return udn.c_str() ? udn.c_str() : "";
}

TEST(DmsIdentity, UdnIsThePrefixAndAHashOfTheMachineId)
{
    const fs::path dir = fs::path(VELTO_BINARY_DIR) / ("dms-identity-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a") << "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
    std::ofstream(dir / "b") << "0f1e2d3c4b5a69788796a5b4c3d2e1f1\n";
    std::ofstream(dir / "empty");
    const std::regex form(std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-[0-9a-f]{12}");
    const std::string a = Udn((dir / "a").string());
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_EQ(Udn((dir / "a").string()), a); // stable
    EXPECT_NE(Udn((dir / "b").string()), a); // per machine
    // Without a readable id the host name stands in: still one per machine
    // and the same at every start.
    const std::string missing = Udn((dir / "missing").string());
    EXPECT_TRUE(std::regex_match(missing, form)) << missing;
    EXPECT_EQ(Udn((dir / "empty").string()), missing);
    EXPECT_NE(missing, a);
    fs::remove_all(dir);
}

TEST(DmsShareRules, RemoveRuleTakesExactlyThatRule)
{
    const fs::path dir = fs::path(VELTO_BINARY_DIR) / ("dms-rules-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "f.jpg") << "x";
    UString file;
    file.Construct((dir / "f.jpg").c_str());
    ShareFileManager share;
    PathRule *mine = PathRule::New((dir.string() + "/").c_str());
    PathRule *theirs = PathRule::New((dir.string() + "/").c_str());
    ASSERT_EQ(share.AddRule(mine), 0);
    ASSERT_EQ(share.AddRule(theirs), 0);
    EXPECT_EQ(share.IsShared(file), 1);
    EXPECT_EQ(share.RemoveRule(mine), 0);
    EXPECT_EQ(share.GetRuleCount(), 1);
    EXPECT_EQ(share.IsShared(file), 1); // the other owner's rule stays
    EXPECT_EQ(share.RemoveRule(nullptr), 2);
    // A rule that is not listed is neither removed nor deleted.
    std::unique_ptr<PathRule> stranger(PathRule::New((dir.string() + "/").c_str()));
    EXPECT_EQ(share.RemoveRule(stranger.get()), 1);
    EXPECT_EQ(share.RemoveRule(theirs), 0);
    EXPECT_EQ(share.IsShared(file), 0);
    fs::remove_all(dir);
}

} // namespace
