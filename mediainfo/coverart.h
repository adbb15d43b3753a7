// The cover picture that the MediaInfo library hands over as Base64 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes the standard alphabet four characters at a time, taking the low byte
// of each character and ending at the first '='. Characters outside the
// alphabet (line breaks in long fields) are stepped over; a trailing group of
// two or three characters gives its whole bytes.
std::vector<uint8_t> decodeCoverBase64(const std::u32string &text);
