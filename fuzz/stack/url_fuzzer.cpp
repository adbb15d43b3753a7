// Feeds arbitrary text to the URL parser and writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "baseutility/uri.h"

// Parses the text as a whole URL and writes it in several forms, then uses it separately as host
// and path and checks that the path survives a round trip. Escaping and unescaping come last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();
    // The first byte picks the flag and stays part of the text: "http" passes 0, as h is 0x68,
    // while "a" (0x61) passes 1.
    UUrl *url = UUrl::NewFromString(s, size > 0 && (data[0] & 1), 80);
    if (url) {
        UString out;
        url->ToString(out, 1);
        url->ToStringWithDefaultPort(out, 80, 0);
        url->ToRequestString(out, 1);
        url->IsValid();
        UUrl *copy = UUrl::NewCopy(*url);
        delete copy;
        delete url;
    }
    UUrl parts;
    parts.SetHost(s);
    parts.SetPathPlus(s);
    UString out;
    parts.ToRequestString(out, 1);
    // A path written as a request target reads back as the same path.
    UUrl back;
    // Only plain paths are compared: a query, a fragment or a percent sign could legitimately make
    // the two sides differ.
    if (out.c_str() && back.SetPathPlus(out.c_str()) == 0 && parts.GetPath().GetSize() > 0 &&
        !parts.HasQuery() && !parts.HasFragment()) {
        std::string before(parts.GetPath().c_str(), static_cast<size_t>(parts.GetPath().GetSize()));
        std::string after(back.GetPath().c_str() ? back.GetPath().c_str() : "",
                          static_cast<size_t>(back.GetPath().GetSize()));
        if (before.find('%') == std::string::npos && before.find('?') == std::string::npos &&
            before.find('#') == std::string::npos && before != after)
            abort();
    }
    delete UUri::Unescape(s);
    delete UUri::Escape(s, " <>", 1);
    return 0;
}
