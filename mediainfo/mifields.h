// The fields that the details readers take from the MediaInfo library.
//
// The readers number fields by the index they had in the field tables of the
// MediaInfo version that this library announces through "Info_Version". The
// library installed here numbers its fields differently, so every read goes
// through this one table from that index to the field's name. A name may list
// alternatives separated by '|': the first one that is not empty is used,
// which covers fields that later versions moved (the AAC profile, for one).
#pragma once

#include <string>

enum MIStreamKind : int {
    MI_KIND_GENERAL = 0,
    MI_KIND_VIDEO = 1,
    MI_KIND_AUDIO = 2,
    MI_KIND_TEXT = 3,
    MI_KIND_IMAGE = 5,
    MI_KIND_MENU = 6,
};

struct MIFieldEntry {
    int kind;
    int index;
    const char *name;
};

// The name (or '|'-separated names) of field `index` of `kind`, or null when
// the readers never use that field.
const char *miFieldName(int kind, int index);

// Every entry, for the test that checks the names against the command-line tool.
const MIFieldEntry *miFieldTable(size_t *count);

// Reads fields of one open file. The readers only see this interface, so the
// code tables can be checked with made-up field texts.
class MIFieldSource
{
public:
    virtual ~MIFieldSource() = default;
    // The field's text, or the empty text when the stream or field is absent.
    virtual std::u32string field(int kind, int stream, int index) const = 0;
};
