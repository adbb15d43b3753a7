// Pixel formats: 5 and 6 are the 16-bit formats, everything else is 24-bit.
#include "runtime/mplatform.h"

extern "C" {

int MPixelFormatBits(int format)
{
    return (format == 5 || format == 6) ? 16 : 24;
}

int MPixelFormatBytes(int format)
{
    return (format == 5 || format == 6) ? 2 : 3;
}

} // extern "C"
