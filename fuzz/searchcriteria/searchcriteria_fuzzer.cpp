// Search criteria and object identifiers from clients of the embedded media
// server. The input is taken as criteria (parsed, then answered below the
// root and All Music) and as an object or container identifier (browsed
// both ways, plainly and as a Windows Media Connect client). The media
// folders are a few files in a private scratch home, so that item paths,
// listings and the breadth-first walk all run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "baseutility/dmshelper.h"

namespace
{

void MakeFiles(const std::string &folder, const char *ext, int n)
{
    ::mkdir(folder.c_str(), 0700);
    for (int i = 0; i < n; ++i) {
        std::string path = folder + "/f" + std::to_string(i) + "." + ext;
        if (FILE *f = std::fopen(path.c_str(), "wb"))
            std::fclose(f);
    }
}

std::string g_home;

void RemoveHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
}

struct Answer {
    MediaRecord *records = nullptr;
    int32_t count = 0;
    int32_t total = 0;
    ~Answer() { Dms_helper_FreeObjects(records, records ? count : 0); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char pattern[] = "/tmp/velto-searchcriteria-XXXXXX";
    const char *home = ::mkdtemp(pattern);
    if (!home)
        return 0;
    std::string root(home);
    g_home = root;
    std::atexit(RemoveHome);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    MakeFiles(root + "/Music", "mp3", 3);
    MakeFiles(root + "/Videos", "mp4", 1);
    MakeFiles(root + "/Pictures", "jpg", 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *input = text.c_str();
    const auto start = static_cast<int32_t>(size % 5) - 1;

    int32_t mask = 0;
    Dms_helper_ParseSearchCriteria(input, &mask);

    StringPair pair;
    pair.first.Construct(input);
    for (const char *container : {"0", "0313031"}) {
        Answer a;
        a.count = static_cast<int32_t>(size % 3);
        Dms_helper_SearchMediaObject(container, &pair, start, &a.records, &a.count, &a.total);
    }
    {
        Answer a;
        WMC_SearchMediaObject(input, &pair, start, &a.records, &a.count, &a.total);
    }

    for (int32_t flag : {DMS_BROWSE_METADATA, DMS_BROWSE_DIRECT_CHILDREN}) {
        Answer plain;
        Dms_helper_BrowseMediaObject(input, flag, start, &plain.records, &plain.count, &plain.total);
        Answer wmc;
        WMC_BrowseMediaObject(input, flag, start, &wmc.records, &wmc.count, &wmc.total);
    }
    {
        Answer all;
        all.count = 4;
        Dms_helper_BrowseAllDescendants(input, 0, &all.records, &all.count, &all.total);
    }
    return 0;
}
