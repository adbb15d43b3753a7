// The codec settings file "QXCodec.ini" beside the library: three lists of
// decoder class identifiers, guarded by an integrity entry so that an edited
// or truncated file is ignored.
//
// The entry is "KEY" followed by eight hexadecimal digits (the checksum) and
// eight decimal digits (the file size). The checksum covers the whole file
// with those sixteen digits blanked to zero: CRC-16 of the first half in the
// upper 16 bits, CRC-16 of the second half in the lower 16 bits, each in
// reflected form with its own polynomial. signCodecSettings is the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vromediainfo.h"

struct DecoderLists {
    std::vector<MIGuid> exclusive;
    std::vector<MIGuid> preferred;
    std::vector<MIGuid> subordinate;

    bool empty() const { return exclusive.empty() && preferred.empty() && subordinate.empty(); }
};

// The checksum over a blanked copy of the file bytes.
uint32_t codecSettingsChecksum(const uint8_t *data, size_t size);

// True when the file bytes pass the integrity check.
bool codecSettingsValid(const uint8_t *data, size_t size);

// Appends the lists of a file that passes the check; a file that fails adds
// nothing. Items that are not exactly 38 characters or not a class identifier
// are skipped.
void appendCodecSettings(const uint8_t *data, size_t size, DecoderLists *lists);

// Reads "QXCodec.ini" in `folder` and appends its lists as above; a missing or
// unreadable file adds nothing.
void readCodecSettingsFile(const std::string &folder, DecoderLists *lists);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool parseGuid(const std::string &text, MIGuid *guid);
std::string formatGuid(const MIGuid &guid);

// The writer: `body` must hold "[initKey]\ninitKey=KEY" followed by sixteen
// placeholder characters (any); returns the body with the entry filled in.
// Narrow (UTF-8/ANSI) text only.
std::string signCodecSettings(std::string body);
