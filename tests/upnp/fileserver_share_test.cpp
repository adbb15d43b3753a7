// File URLs of the file server and the share allowlist behind them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "upnp/httpmediaserver.h"
#include "upnp/sharefilemanager.h"

namespace fs = std::filesystem;

namespace
{

std::string S(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), static_cast<size_t>(s.GetSize())) : "";
}

void U(const std::string &text, UString &s)
{
    s.ConstructN(text.data(), static_cast<int32_t>(text.size()));
}

void Touch(const fs::path &path, const std::string &bytes = "x")
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A scratch folder of files for one test, removed afterwards.
class ShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::path(VELTO_BINARY_DIR) / ("fileserver-share-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string UrlPath(const std::string &local)
    {
        UString in, out;
        U(local, in);
        EXPECT_EQ(manager.GetUrlPath(in, out), 0) << local;
        return S(out);
    }

    // What the server's request parser hands over: the URL path with its
    // percent escapes undone.
    static std::string Unescape(const std::string &url)
    {
        std::string out;
        for (size_t i = 0; i < url.size(); ++i) {
            if (url[i] == '%' && i + 2 < url.size()) {
                out.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(url[i]);
            }
        }
        return out;
    }

    int32_t LocalPath(const std::string &urlPath, std::string *local = nullptr)
    {
        UString in, out;
        U(urlPath, in);
        int32_t rc = manager.GetLocalPath(in, out);
        if (local)
            *local = S(out);
        return rc;
    }

    fs::path root;
    ShareFileManager manager;
};

TEST_F(ShareTest, UrlPathForms)
{
    struct Row {
        std::string local;
        std::string url;
    } rows[] = {
        {"D:/a.jpg", "/443a2f61.jpg"},
        {"D:/\xC3\x9C.jpg", "/443a2fc39c.jpg"},
        {"/m/noext", "/2f6d2f6e6f657874"},
        {".hidden", "/2e68696464656e"}, // a dot in the first byte never splits
        // The last dot lies in a folder name: the tail is percent-encoded so
        // that spaces, "#", "&&" and UTF-8 cannot break the URL.
        {"/m/v1.2/my clip#1&&x\xC3\xA9", "/2f6d2f7631.2/my%20clip%231%26%26x%C3%A9"},
        {"/m/a.b\\c", "/2f6d2f61.b%5Cc"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(UrlPath(row.local), row.url) << row.local;
}

TEST_F(ShareTest, RoundTripOfRegisteredFiles)
{
    fs::create_directories(root / "v1.2");
    fs::create_directories(root / "\xC3\x9C"
                                  "ber");
    const std::vector<fs::path> files = {
        root / "plain.jpg",
        root /
            "\xC3\x9C"
            "ber" /
            "caf\xC3\xA9 photo.jpeg",
        root / "v1.2" / "clip one#2&&more",
        root / "v1.2" / "back\\slash",
        root / "noextension",
    };
    for (const fs::path &file : files) {
        Touch(file);
        std::string url = UrlPath(file.string());
        std::string local;
        EXPECT_EQ(LocalPath(Unescape(url), &local), 0) << url;
        EXPECT_EQ(local, file.string());
    }
}

TEST_F(ShareTest, UndecodableUrlPaths)
{
    struct Row {
        const char *url;
        int32_t rc;
    } rows[] = {
        {"/443.jpg", -10900}, // odd count of digits before the dot
        {"/4", -10900},
        {"/zz.jpg", ShareFileManager::kNotShared}, // decodes, names nothing shared
        {"/.jpg", ShareFileManager::kNotShared},
    };
    for (const Row &row : rows) {
        std::string local = "untouched";
        EXPECT_EQ(LocalPath(row.url, &local), row.rc) << row.url;
    }
}

TEST_F(ShareTest, AllowlistTable)
{
    fs::create_directories(root / "media" / "sub");
    fs::create_directories(root / "media2");
    fs::create_directories(root / "private");
    Touch(root / "minted.jpg");
    Touch(root / "neighbour.jpg");
    Touch(root / "media" / "a.jpg");
    Touch(root / "media" / "sub" / "b.png");
    Touch(root / "media2" / "c.jpg");
    Touch(root / "private" / "secret.txt");
    fs::create_symlink(root / "private" / "secret.txt", root / "media" / "escape.jpg");
    fs::create_symlink(root / "media" / "a.jpg", root / "media" / "inside.jpg");
    fs::create_symlink(root / "private" / "secret.txt", root / "link-minted.jpg");
    fs::create_directories(root / "folder.d");

    // Minted by the stack: a file, a link the host named, a folder.
    UrlPath((root / "minted.jpg").string());
    UrlPath((root / "link-minted.jpg").string());
    UrlPath((root / "folder.d").string());
    UrlPath((root / "gone.jpg").string());
    ASSERT_EQ(manager.AddRule(PathRule::New((root / "media").c_str())), 0);

    struct Row {
        fs::path path;
        int32_t shared;
    } rows[] = {
        {root / "minted.jpg", 1},
        {root / "neighbour.jpg", 0},
        {root / "link-minted.jpg", 1}, // registered exactly: its link is the host's choice
        {root / "folder.d", 0},        // only regular files
        {root / "gone.jpg", 0},        // minted, then removed
        {root / "media" / "a.jpg", 1},
        {root / "media" / "sub" / "b.png", 1},
        {root / "media" / "inside.jpg", 1}, // a link that stays inside the prefix
        {root / "media" / "escape.jpg", 0}, // a link out of the prefix
        {root / "media" / ".." / "private" / "secret.txt", 0},
        {root / "media2" / "c.jpg", 0}, // shares the prefix text, not the folder
        {root / "media" / "sub", 0},
        {"/etc/passwd", 0},
        {"", 0},
    };
    for (const Row &row : rows) {
        UString path;
        U(row.path.string(), path);
        EXPECT_EQ(manager.IsShared(path), row.shared) << row.path;
    }
    // A zero byte inside a minted path does not reach the system.
    UString withZero;
    U((root / "minted.jpg").string() + std::string("\0x", 2), withZero);
    UString url;
    manager.GetUrlPath(withZero, url);
    EXPECT_EQ(manager.IsShared(withZero), 0);
}

TEST_F(ShareTest, HexCodedSystemFileIsRefused)
{
    std::string local = "untouched";
    // "/etc/passwd" coded the way the stack codes paths.
    EXPECT_EQ(LocalPath("/2f6574632f706173737764", &local), ShareFileManager::kNotShared);
    EXPECT_EQ(local, "");
}

TEST_F(ShareTest, AddRuleTakesEachRuleOnce)
{
    PathRule *rule = PathRule::New("/x");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(manager.AddRule(nullptr), 2);
    EXPECT_EQ(manager.AddRule(rule), 0);
    EXPECT_EQ(manager.AddRule(rule), 2);
    EXPECT_EQ(manager.GetRuleCount(), 1);
    UString prefix;
    EXPECT_EQ(rule->GetPath(prefix), 0);
    EXPECT_EQ(S(prefix), "/x");
    UString p;
    U("/X/y", p);
    EXPECT_EQ(rule->Match(p), 1); // the rule itself ignores case; the allowlist checks the real folder
}

TEST_F(ShareTest, ServerUrlTranslation)
{
    HttpMediaServer *server = HttpMediaServer::Create("10.1.2.3", nullptr, 25554);
    ASSERT_NE(server, nullptr);
    Touch(root / "song.mp3");
    UString local, url;
    U((root / "song.mp3").string(), local);
    ASSERT_EQ(server->LocalPathToUrl(local, url, 1), 0);
    // The expected path comes from the coding rule itself, not from a guess
    // about where the checkout lies: its folders may hold dots of their own.
    const std::string path = UrlPath((root / "song.mp3").string());
    EXPECT_EQ(S(url), "http://10.1.2.3:25554" + path);
    UString relative;
    ASSERT_EQ(server->LocalPathToUrl(local, relative, 0), 0);
    EXPECT_EQ(S(relative), path);

    struct Row {
        std::string url;
        int32_t rc;
    } rows[] = {
        {S(url), 0},
        {"http://10.1.2.4:25554" + path, 2},
        {"http://10.1.2.3:25555" + path, 2},
        {"http://10.1.2.3:25554/2f6574632f706173737764", ShareFileManager::kNotShared},
        {"not a url", 4},
    };
    for (const Row &row : rows) {
        UString in, out;
        U(row.url, in);
        EXPECT_EQ(server->UrlToLocalPath(in, out), row.rc) << row.url;
        if (row.rc == 0) {
            EXPECT_EQ(S(out), (root / "song.mp3").string());
        }
    }
    EXPECT_EQ(server->AddSharePath(nullptr), 2);
    EXPECT_EQ(server->AddSharePath(root.c_str()), 0);
    delete server;
}

TEST(UrlTail, EncodesEverythingOutsideTheSafeSet)
{
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {".jpg", ".jpg"},
        {".A-z_0~9/x", ".A-z_0~9/x"},
        {". #&?%+", ".%20%23%26%3F%25%2B"},
        {std::string(".\x00\xff", 3), ".%00%FF"},
    };
    for (const Row &row : rows) {
        UString out;
        EncodeUrlTail(row.in.data(), static_cast<int32_t>(row.in.size()), out);
        EXPECT_EQ(S(out), row.out);
    }
}

} // namespace
