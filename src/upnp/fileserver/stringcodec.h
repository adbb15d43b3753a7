// Path codecs of the file server: a local path travels in a URL as the
// hexadecimal digits of its bytes, so that any byte of any path survives
// every renderer's URL handling.
#ifndef UPNP_FILESERVER_STRINGCODEC_H
#define UPNP_FILESERVER_STRINGCODEC_H

#include <cstdint>

#include "baseutility/ustring.h"

class StringCodec
{
public:
    explicit StringCodec(const char *name);
    virtual ~StringCodec() = default;
    StringCodec(const StringCodec &) = delete;
    StringCodec &operator=(const StringCodec &) = delete;

    virtual int32_t Encode(const UString &input, UString &output) = 0;
    virtual int32_t Decode(const UString &input, UString &output) = 0;

    const UString &GetName() const { return name; }

private:
    UString name;
};

class SampleCodec : public StringCodec
{
public:
    explicit SampleCodec(const char *name = nullptr) : StringCodec(name) {}

    // "/" followed by two lower-case hexadecimal digits per input byte.
    int32_t Encode(const UString &input, UString &output) override;
    // The reverse: one leading "/" skipped, then pairs of digits (either
    // case); an odd count gives -10900. A character that is not a digit
    // counts as -1, as the URLs already handed out were decoded that way.
    int32_t Decode(const UString &input, UString &output) override;
};

#endif
