// Tells BDAV streams (192-byte packets: a 4-byte arrival time stamp before each
// transport packet) with time stamps from those whose stamps are all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 2 when the first word of any of the first five packets in `data` is not
// zero, else 1. The caller passes at most the first 1920 bytes.
int32_t bdavKindFromBytes(const uint8_t *data, size_t size);

// The same for a file; 0 when it cannot be read.
int32_t bdavTransportKind(const std::string &path);
