// Which local files the file server may hand out, and how a local path
// travels in a URL of the file server and comes back.
//
// A URL path is "/", the hexadecimal digits of the path's bytes up to its
// last dot, then the dot and the rest. The rest keeps the extension readable
// for renderers; its bytes outside [A-Za-z0-9._~/-] are percent-encoded so
// that a dot in a folder name cannot leave spaces, "#", "&&" or raw UTF-8 in
// the URL. The URL parser of the server undoes the percent escapes, so the
// paths given to GetLocalPath are already unescaped.
//
// The share allowlist (IsShared) admits:
//   - every path the stack itself turned into a URL during this run (each
//     call of GetUrlPath registers its path); such a path may be a symbolic
//     link, as the host named it;
//   - paths under a prefix rule (AddRule / PathRule) whose real path, links
//     resolved, stays under the rule's own real path;
// and of those only regular files. Everything else is refused before the
// server opens anything, so a peer cannot read a file of the user by
// hex-coding its path.
#ifndef UPNP_SHAREFILEMANAGER_H
#define UPNP_SHAREFILEMANAGER_H

#include <cstdint>
#include <string>
#include <unordered_set>

#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "upnp/fileserver/stringcodec.h"

class Rule
{
public:
    Rule() = default;
    virtual ~Rule() = default;
    Rule(const Rule &) = delete;
    Rule &operator=(const Rule &) = delete;

    virtual int32_t Match(const UString &path) = 0;
    // 3: the rule has no path to give.
    virtual int32_t GetPath(UString &path);
};

class PathRule : public Rule
{
public:
    static PathRule *New(const char *prefix);
    static PathRule *New(const UString &prefix);

    // 1 when the path begins with the prefix, ignoring the case of A-Z.
    int32_t Match(const UString &path) override;
    int32_t GetPath(UString &path) override;

private:
    PathRule() = default;
    UString prefix;
};

class ShareFileManager
{
public:
    ShareFileManager();
    ~ShareFileManager();
    ShareFileManager(const ShareFileManager &) = delete;
    ShareFileManager &operator=(const ShareFileManager &) = delete;

    // Local path -> "/hex.tail"; registers the path as shared. 5 without a
    // codec; the codec's answer otherwise (the tail is appended either way).
    int32_t GetUrlPath(const UString &localPath, UString &urlPath);
    // "/hex.tail" (unescaped) -> local path. 5 without a codec; the codec's
    // answer (-10900 for an odd count of digits); 6 when the path is not
    // shared. The output is written only on success.
    int32_t GetLocalPath(const UString &urlPath, UString &localPath);
    // 2 for a null rule or one listed already; the list takes ownership.
    int32_t AddRule(Rule *rule);
    // Takes that very rule off the list and deletes it; 2 for null, 1 when
    // it is not listed (nothing is deleted then). A rule that another owner
    // added for the same prefix stays.
    int32_t RemoveRule(Rule *rule);
    // The share allowlist: 1 when the path may be served, else 0.
    int32_t IsShared(const UString &path);

    // 1 when the stack turned this path into a URL during this run, else 0.
    int32_t WasHandedOut(const UString &path);

    int32_t GetRuleCount() const { return rules.GetSize(); }

    // Answer of GetLocalPath for a path the allowlist refuses.
    static constexpr int32_t kNotShared = 6;

private:
    int32_t Register(const UString &path);
    int32_t MatchesPrefixRule(const std::string &path);

    UPtrArray rules;
    StringCodec *codec = nullptr;
    std::unordered_set<std::string> minted;
    UseKernelObject lockObject;
    UseKernelObject *lock = &lockObject;
};

// The percent-encoding of a URL tail: bytes outside [A-Za-z0-9._~/-] become
// %XX (upper-case digits). Exposed for the tests and the fuzz target.
int32_t EncodeUrlTail(const char *tail, int32_t length, UString &out);

#endif
