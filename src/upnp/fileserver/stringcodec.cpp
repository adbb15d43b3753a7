/*
 * Converts paths to hexadecimal text and back: Encode turns "a/b" into "/612f62", and Decode
 * reverses it. Both overwrite output before they check the input, so its old content is lost even
 * on failure.
 */
#include "upnp/fileserver/stringcodec.h"
#include "baseutility/upnpresult.h"

#include <string>

StringCodec::StringCodec(const char *text)
{
    name.Construct(text);
}

int32_t SampleCodec::Encode(const UString &input, UString &output)
{
    static const char kDigits[] = "0123456789abcdef";
    output.Construct("/");
    if (!input.c_str())
        return UPNP_E_GENERAL;
    std::string digits;
    digits.reserve(static_cast<size_t>(input.GetSize()) * 2);
    for (int32_t i = 0; i < input.GetSize(); ++i) {
        // Unsigned, because a negative char would index outside the digit table.
        auto byte = static_cast<unsigned char>(input.c_str()[i]);
        digits.push_back(kDigits[byte >> 4]);
        digits.push_back(kDigits[byte & 0x0f]);
    }
    if (digits.empty())
        return 0;
    return output.Append(digits.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t SampleCodec::Decode(const UString &input, UString &output)
{
    output.Construct(nullptr);
    const char *text = input.c_str() ? input.c_str() : "";
    int32_t length = input.GetSize();
    if (length > 0 && text[0] == '/') {
        ++text;
        --length;
    }
    if (length % 2 != 0)
        return UPNP_E_BAD_OBJECT_ID;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length / 2));
    for (int32_t i = 0; i < length; i += 2) {
        int value = HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1]);
        // Brings negative values into 0 to 255: "g1" gives -1 * 16 + 1 = -15, stored as 241.
        bytes.push_back(static_cast<char>(((value % 256) + 256) % 256));
    }
    if (bytes.empty())
        return 0;
    // The range ends at the last byte's index, so empty input must have returned before.
    return output.AppendRange(bytes.data(), 0, static_cast<int32_t>(bytes.size()) - 1) == 0 ? 0
                                                                                            : UPNP_E_GENERAL;
}
