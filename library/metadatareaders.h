#pragma once
// What the file system does not tell about a media file: the pixel size of
// photos and videos, the play time of videos and music, the title and album
// of music, and the EXIF orientation of photos. The functions keep no state
// and run on whichever thread calls them (scan, media-information, GUI and
// the stack's threads). Sizes and durations come from the MediaInfo library
// on the calling thread; the orientation from the imaging layer. The import's
// photo reader takes the size from the picture's header where that gives the
// library's answer, the library being many times slower at it. Only regular
// files are read, never through a link.

#include <QString>

#include <cstdint>

// MediaInfo library readers. A file that does not open answers false and
// leaves the out-values alone; texts that are not numbers answer false.
// Width of a video is the displayed one: height times the display aspect
// ratio, to the nearest pixel; a video that turns a quarter on display (a
// phone's portrait video) has width and height exchanged.
bool readVideoSize(const QString &path, int &width, int &height);
bool readImageSize(const QString &path, int &width, int &height);
// Whole seconds, cut; false (and 0) when the duration is not a number.
bool readVideoDuration(const QString &path, int &seconds);
bool readAudioDuration(const QString &path, int &seconds);

// The play-time, title and album readers of the media player. The player's
// readings come from a MediaInfo object each call makes for itself, so
// nothing is shared between calls and they run side by side on any threads
// (the import reads many files at once). The durations take the whole file's
// play time and fall back to the stream's when that gives 0 seconds; the
// result says whether the whole file's play time could be read at all.
bool readPlayerVideoDuration(const QString &path, int &seconds);
bool readPlayerMusicDuration(const QString &path, int &seconds);
// The title becomes the file's title when it has one and stays as it came in
// otherwise; the album becomes "Unknown album" when the file names none. A
// file that cannot be read leaves both alone.
void readMusicTitleAlbum(const QString &path, QString &title, QString &album);
bool readPlayerImageSize(const QString &path, int &width, int &height);
// What readVideoSize and readPlayerVideoDuration give for a video, from one
// opening of the file in which the library reads the container's headers
// only (the import's reader: a third of the library's work on a clip).
void readVideoFacts(const QString &path, int &width, int &height, int &seconds);
// What readPlayerMusicDuration leaves in `seconds` for a song (the import's
// reader). The library reads an MP3 from here with its MPEG audio parser and
// the pictures of its ID3v2 tag hidden (id3pictureframes.h): an album cover
// cost it more than all the rest of the song. Any other file, and one that
// parser does not take, is read by readPlayerMusicDuration itself.
void readMusicFacts(const QString &path, int &seconds);

// What the image-property reader copies out of the imaging layer. Only the
// orientation is known here; the masks say which properties were copied.
struct ImagePropertyRecord {
    uint32_t mask1 = 0;
    uint32_t mask2 = 0;
    uint16_t orientation = 0;
};

// The EXIF orientation code, 0 when the picture reports none.
int readPhotoOrientation(const QString &path);
// What readPhotoOrientation and readImageSize give for a photo, in one read
// of the file's head: the orientation is the result, the size comes from the
// picture's header, and from readImageSize where the header does not tell it
// (width and height as readImageSize leaves them).
int readPhotoFacts(const QString &path, int &width, int &height);
// 1 when the file carries metadata and was read, 0 otherwise.
int readImageProperties(const QString &path, ImagePropertyRecord &record);

// The imaging layer's picture-properties object.
void *openImageFile(const QString &path, uint32_t mode);
void closeImageFile(void *image);
int getImageFormatCode(void *image);
void getImageProperty(void *image, uint32_t id, void *buffer, uint32_t size);
int storeImageProperty(uint32_t id, uint32_t size, const void *buffer, ImagePropertyRecord &record);
