// The MIME type of a file path.
#include <gtest/gtest.h>

#include "upnp/mediautility.h"

namespace
{

// Feeds paths through MediaItem::GetMimeType and compares each answer with the expected type. The
// rows pin the lookup rules: case is ignored, the text after the last dot must match in full, and
// a dot in a folder name or at the start of the name gives no extension.
TEST(MediaItemMime, ExtensionTable)
{
    struct Row {
        const char *path;
        const char *mime;
    } rows[] = {
        {"PHOTO.JPG", "image/jpeg"},
        {"photo.jpeg", "image/jpeg"},
        {"photo.jpe", "image/jpeg"},
        {"photo.thm", "image/jpeg"},
        {"photo.mpo", "image/jpeg"},
        {"photo.jp2", "image/jp2"},
        {"/a/b.c/page.xml", "text/html"},
        {"clip.avi", "video/mpeg"},
        {"clip.divx", "video/avi"},
        {"clip.XviD", "video/avi"},
        {"clip.mov", "video/mp4"},
        {"rec.m2ts", "video/vnd.dlna.mpeg-tts"},
        {"rec.ts", "video/vnd.dlna.mpeg-tts"},
        {"a.m4v", "video/x-m4v"},
        {"song.m4a", "audio/mp4"},
        {"raw.pcm", "audio/l16"},
        {"x.tiff", "image/tiff"},
        {"x.tif", "application/unknown"},
        {".mp3", "application/unknown"},
        {"README", "application/unknown"},
        {"a.b/c", "application/unknown"},
        {"trailing.", "application/unknown"},
        {"double.mp3.txt", "application/unknown"},
        {"long.jpegjpeg", "application/unknown"},
        {"x.mp3\xC3\xA9", "application/unknown"},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed path tells which row failed.
    for (const Row &r : rows)
        EXPECT_STREQ(MediaItem::GetMimeType(r.path), r.mime) << r.path;
    // A null path is accepted and gets the same fallback as an unknown extension.
    EXPECT_STREQ(MediaItem::GetMimeType(nullptr), "application/unknown");
}

} // namespace
