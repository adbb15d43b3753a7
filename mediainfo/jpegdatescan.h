// Dates of the details record: the Exif-style date text near the start of a
// JPEG file, and the encoding date that the MediaInfo library reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00:00 UTC of a calendar time taken as UTC; false
// when a member is out of range. 64-bit, so years past 2038 survive.
bool utcCalendarToSeconds(int year, int month, int day, int hour, int minute, int second, int64_t *out);

// The first "YYYY:MM:DD hh:mm:ss" date text in `data` (the caller passes at
// most the first 1024 bytes of the file); 0 when there is none.
int64_t jpegDateScan(const uint8_t *data, size_t size);

// The library's encoding date: "UTC Y-M-D h:m:s.ms" as older versions wrote
// it, or "Y-M-D h:m:s[.ms] UTC" as the installed one does; 0 when neither.
int64_t encodedDateToSeconds(const std::string &text);
