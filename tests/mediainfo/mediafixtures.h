// Small media files made at test time with ffmpeg, sox and convert, kept in the
// build tree so that the many test processes of one run make each file once.
#pragma once

#include <string>
#include <vector>

namespace mediafixtures
{

// Runs a program (no shell) and returns its exit code; stdout goes to `out`
// when given.
int run(const std::vector<std::string> &argv, std::string *out = nullptr);

bool haveTool(const std::string &name);

// The path of a fixture, made on first use; empty when it could not be made.
// Names: "clip.mp4" (H.264 + AAC, 320x240, 3 s, first second black),
// "clip.mkv", "clip.avi", "clip.ts", "clip.mpg", "clip.m2v", "black.mp4"
// (7 s, all black), "audio.m4a" (AAC only), "cover.mp3",
// "plain.mp3", "tone.wav", "tone.flac", "photo6.jpg" (Exif orientation 6),
// "photo.png", "wide30000.png", "wide30001.png"; "vorbis.ogg", "opus.opus",
// "theora.ogv", "clip.flv", "clip.mov", "clip.3gp", "clip.wmv" (1 s each);
// "rotate90.mp4", "rotate180.mp4", "rotate270.mp4" (320x240 rows with a
// display rotation); "cover.m4a", "cover.flac" (a 64x32 embedded picture);
// "photo400x300.jpg" and "photo400x300o6.jpg" (Exif orientation 6);
// "photo6long.jpg" and "photo6slong.jpg" (photo6.jpg with its orientation
// stored as LONG, as SLONG);
// "drawing.png" (a line drawing on transparency), "bullet.gif" (a bullet on
// transparency); "icon48.bmp" and "icon48short.bmp" (its file-size field one
// byte short).
std::string path(const std::string &name);

// A field as the command-line tool reports it, e.g. ("General", "Format").
std::string cliField(const std::string &file, const std::string &kind, const std::string &name,
                     int stream = 0);

// A fresh private folder under the build tree.
std::string scratchFolder(const std::string &tag);

} // namespace mediafixtures
