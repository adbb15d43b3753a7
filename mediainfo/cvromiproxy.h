// The object behind IVroMediaInfo and the handle of one open media file.
#pragma once

#include <memory>
#include <string>

#include "codecsettings.h"
#include "mediainfolib.h"
#include "videograph.h"
#include "vromediainfo.h"

struct MIHandleRec {
    std::u16string path16; // the path as the caller gave it
    std::string path;      // the same in UTF-8, for the file system
    std::unique_ptr<MediaInfoFile> info;
    std::unique_ptr<MIGraphContext> context; // made by the first video-frame request
    std::unique_ptr<DecoderLists> lists;     // null when no list was set
};

// No members besides its table of operations; the process state lives in the
// .cpp. Callers serialise every call, so nothing here takes a lock.
struct CVroMIProxy : IVroMediaInfo {
    CVroMIProxy();
};

// Whether this library has initialised the imaging side (set by CreateVroMI,
// cleared by the first Release).
bool vroMILibrariesInitialised();

// The folder that holds the codec settings file: the folder of the module that
// contains this code. Tests point it elsewhere.
std::string vroMISettingsFolder();
void setVroMISettingsFolder(const std::string &folder);

// CreateVroMI's body, linked into the module and into the tests.
MIResult vroMICreate(IVroMediaInfo **out);
