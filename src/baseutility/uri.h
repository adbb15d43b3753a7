// URLs of the stack: UUri holds the scheme and the percent-escaping helpers,
// UUrl parses "scheme://host[:port]/path[?query][#fragment]" and writes it
// back as a request target or a full URL. Texts are bytes.
#ifndef BASEUTILITY_URI_H
#define BASEUTILITY_URI_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

// The base is virtual, so a class that also reaches CUPnpBase by another virtual path shares one
// base object instead of holding two.
class UUri : public virtual CUPnpBase
{
public:
    UUri() = default;

    // New heap strings that the caller deletes; null when memory runs out.
    static UString *Escape(const char *text, const char *set, int escapePercent);
    static UString *Unescape(const char *text);
    // out takes the two digits and has no room for a terminator; the compiler does not check the
    // size in brackets.
    static void HexEncodeByte(unsigned char byte, char out[2], int upperCase);
    static int HexDecodePair(const char *percent, unsigned char *out);

    static int IsHttpScheme(const char *scheme);
    int SetScheme(const char *text);
    int ParseScheme(const char *url);

    const UString &GetScheme() const { return scheme; }
    bool IsHttp() const { return isHttp != 0; }

protected:
    UString scheme;
    // Kept next to scheme so that IsHttp() needs no text comparison; code that changes one must
    // keep the other in step.
    int32_t isHttp = 0;
};

class UUrl : public UUri
{
public:
    static UUrl *NewFromString(const char *text, int requireHttp, uint16_t defaultPort);
    static UUrl *NewFromParts(const char *host, uint16_t port, const char *path, const char *query,
                              const char *fragment);
    static UUrl *NewCopy(const UUrl &other);

    UUrl() = default;
    // Copying allocates, which can fail, so it goes through NewCopy or Construct; the UString
    // members cannot be copied implicitly either.
    UUrl(const UUrl &) = delete;
    UUrl &operator=(const UUrl &) = delete;

    int Construct(const char *text, int requireHttp, uint16_t defaultPort);
    int Construct(const char *host, uint16_t port, const char *path, const char *query, const char *fragment);
    int Construct(const UUrl &other);

    int SetHost(const char *text);
    int SetPort(uint16_t value)
    {
        port = value;
        return 0;
    }
    int SetPathPlus(const char *text);

    virtual bool IsValid() const;
    virtual int ToRequestString(UString &out, int withFragment) const;
    virtual int ToStringWithDefaultPort(UString &out, uint16_t defaultPort, int withFragment) const;
    virtual int ToString(UString &out, int withFragment) const;

    // The reference stays tied to this object, and its c_str() is null until a text has been set;
    // TextOf turns that into "".
    const UString &GetHost() const { return host; }
    uint16_t GetPort() const { return port; }
    const UString &GetPath() const { return path; }
    const UString &GetQuery() const { return query; }
    const UString &GetFragment() const { return fragment; }
    bool HasQuery() const { return hasQuery != 0; }
    bool HasFragment() const { return hasFragment != 0; }

private:
    UString host;
    uint16_t port = 0;
    UString path;
    // Stored apart from the text because an empty query alone cannot tell "/a?" from "/a".
    int32_t hasQuery = 0;
    UString query;
    int32_t hasFragment = 0;
    UString fragment;
};

#endif
