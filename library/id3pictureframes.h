#pragma once
// The picture frames of the ID3v2 tag that opens an MP3 file, by where their
// identifiers stand, so that a reading of the song's play time can hide them
// from the MediaInfo library: the library turns every byte of a picture frame
// into text before it skips it, a few milliseconds for each 100 KB of album
// cover, more than the rest of the song costs it. Under another identifier,
// one of the experimental frames that no reader knows, the library steps over
// the frame as over any unknown frame of that size, so that every size it
// counts (the tag's, the frames', the audio's) stays the same.
//
// The frames are walked as the library walks them: tags of versions 2.2, 2.3
// and 2.4, frame sizes read as the version says. A tag whose walk may differ
// from the library's (an unsynchronised tag, an extended header, compressed
// version 2.2 frames) has no frames found; a walk that meets an unsynchronised
// frame, a frame that does not fit the tag or an identifier that is no frame's
// ends there with what it found before. Every size comes from the file and is
// checked against the tag and the file before it is used.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Id3PictureFrames
{
public:
    // Up to `most` bytes of the file from `offset`; fewer at its end.
    using ByteReader = std::function<size_t(int64_t offset, uint8_t *buffer, size_t most)>;

    // The picture frames of the tag at the start of a file of `fileSize`
    // bytes; none when the file does not start with a tag.
    static Id3PictureFrames find(const ByteReader &read, int64_t fileSize);

    // Writes the stand-in identifier over every identifier byte that falls in
    // `buffer`, which holds `size` bytes of the file from `offset` on.
    void hide(int64_t offset, uint8_t *buffer, size_t size) const;

    // Where each picture frame's identifier starts in the file, in file order.
    const std::vector<int64_t> &offsets() const { return m_offsets; }
    // The identifiers' length: 3 in a version 2.2 tag, 4 otherwise.
    size_t idLength() const { return m_idLength; }

    // A tag walked this far holds a picture in every frame or is not one a
    // user keeps: the rest of it is left to the library as it is.
    static constexpr size_t kMostFrames = 4096;

private:
    std::vector<int64_t> m_offsets;
    size_t m_idLength = 4;
};
