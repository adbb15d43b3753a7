// Test tools of the content tree suites: the three media folders made at
// test time under a scratch home (the media source reads the user's XDG
// folders), and an answer holder that frees what the tree hands out.
#ifndef VELTO_TESTS_UPNP_CONTENTTESTFOLDERS_H
#define VELTO_TESTS_UPNP_CONTENTTESTFOLDERS_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "baseutility/dmshelper.h"
#include "runtime/mmemory.h"

namespace content_test
{

namespace fs = std::filesystem;

// Media folders of a scratch home; HOME and XDG_CONFIG_HOME point at it
// while the object lives.
class MediaFolders
{
public:
    explicit MediaFolders(const std::string &name)
    {
        root_ = fs::path(VELTO_BINARY_DIR) / ("content-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "config");
        for (const char *folder : {"music", "videos", "pictures"})
            fs::create_directories(root_ / folder);
        Save("HOME", savedHome_, hadHome_);
        Save("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        FILE *f = std::fopen((root_ / "config" / "user-dirs.dirs").c_str(), "w");
        if (f) {
            std::fputs("XDG_MUSIC_DIR=\"$HOME/music\"\nXDG_VIDEOS_DIR=\"$HOME/videos\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/pictures\"\n",
                       f);
            std::fclose(f);
        }
    }
    ~MediaFolders()
    {
        Restore("HOME", savedHome_, hadHome_);
        Restore("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    MediaFolders(const MediaFolders &) = delete;
    MediaFolders &operator=(const MediaFolders &) = delete;

    fs::path Folder(int32_t type) const
    {
        switch (type) {
        case MEDIA_TYPE_AUDIO:
            return root_ / "music";
        case MEDIA_TYPE_VIDEO:
            return root_ / "videos";
        default:
            return root_ / "pictures";
        }
    }

    // n small files "<stem>NNNNN.<ext>" in the type's folder.
    void AddFiles(int32_t type, int n, const std::string &stem, const std::string &ext)
    {
        for (int i = 0; i < n; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%05d.%s", stem.c_str(), i, ext.c_str());
            FILE *f = std::fopen((Folder(type) / name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            std::fputc('m', f);
            std::fclose(f);
        }
    }

    // The titles of a folder in the order of the media source's listing,
    // which decides the index of every item.
    static std::vector<std::string> Listing(int32_t type)
    {
        std::vector<std::string> titles;
        int64_t total = 0;
        MediaEnum *e = MM_helper_OpenMediaEnum(type, 0, nullptr, 0, &total);
        if (!e)
            return titles;
        void *record = nullptr;
        while (MM_helper_GetNextMedia(e, &record) == 0) {
            // Every metadata record starts with nIndex and szTitle.
            switch (type) {
            case MEDIA_TYPE_AUDIO:
                titles.emplace_back(static_cast<AudioMetaData *>(record)->szTitle);
                break;
            case MEDIA_TYPE_VIDEO:
                titles.emplace_back(static_cast<VideoMetaData *>(record)->szTitle);
                break;
            default:
                titles.emplace_back(static_cast<ImageMetaData *>(record)->szTitle);
                break;
            }
            MM_helper_FreeMetaData(record, type);
        }
        MM_helper_CloseMediaEnum(e, 0, 0, static_cast<int64_t>(titles.size()));
        return titles;
    }

private:
    static void Save(const char *name, std::string &value, bool &had)
    {
        const char *v = std::getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void Restore(const char *name, const std::string &value, bool had)
    {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }

    fs::path root_;
    std::string savedHome_;
    std::string savedConfig_;
    bool hadHome_ = false;
    bool hadConfig_ = false;
};

// One answer of the tree; frees the records it holds.
struct Answer {
    MediaRecord *records = nullptr;
    int32_t count = 0;
    int32_t total = -1;
    int32_t rc = 0;

    Answer() = default;
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    ~Answer() { Dms_helper_FreeObjects(records, records ? count : 0); }

    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (int32_t i = 0; records && i < count; ++i)
            ids.emplace_back(records[i].szObjectId ? records[i].szObjectId : "(null)");
        return ids;
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (int32_t i = 0; records && i < count; ++i)
            titles.emplace_back(records[i].szTitle ? records[i].szTitle : "(null)");
        return titles;
    }
};

inline void Browse(Answer &a, const std::string &id, int32_t flag, int32_t start, int32_t count)
{
    a.count = count;
    a.rc = Dms_helper_BrowseMediaObject(id.c_str(), flag, start, &a.records, &a.count, &a.total);
}

// The identifier of a path, as the tree codes it.
inline std::string Id(char type, const std::string &path)
{
    char *id = nullptr;
    if (Dms_helper_MakeObjectId(path.c_str(), &id, type) != 0 || !id)
        return std::string();
    std::string out(id);
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, id);
    return out;
}

} // namespace content_test

#endif
