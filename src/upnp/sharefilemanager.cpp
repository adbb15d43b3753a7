/*
 * Maps local paths to URL paths and back, and decides which files may be served. GetUrlPath
 * encodes a path and records it in the minted set; GetLocalPath decodes a request and gives out
 * the result only if IsShared agrees. IsShared accepts a minted path or one that MatchesPrefixRule
 * admits, then checks the file itself. The minted set and the rule list are shared state, and the
 * methods that search or change them do so under one lock.
 */
#include "upnp/sharefilemanager.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"

// MatchesPrefixRule passes over a rule whose GetPath is not 0, so a rule that overrides only Match
// never admits a file.
int32_t Rule::GetPath(UString &)
{
    return 3;
}

PathRule *PathRule::New(const char *text)
{
    // Construction has two steps because a constructor cannot report a failed copy of the text; a
    // rule without its prefix is deleted, so the caller gets a complete rule or null.
    auto *rule = new (std::nothrow) PathRule();
    if (!rule)
        return nullptr;
    if (rule->prefix.Construct(text) != 0) {
        delete rule;
        return nullptr;
    }
    return rule;
}

PathRule *PathRule::New(const UString &text)
{
    return New(text.c_str());
}

int32_t PathRule::Match(const UString &path)
{
    if (!path.c_str() || !prefix.c_str())
        return 0;
    // This compares text only and knows no folder boundary: the prefix "/srv/music" also matches
    // "/srv/music2/a.mp3". IsWithin settles that later on the real paths.
    return path.StartsWithAt(prefix.c_str(), true, 0) == 1 ? 1 : 0;
}

int32_t PathRule::GetPath(UString &path)
{
    return path.Assign(prefix) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t EncodeUrlTail(const char *tail, int32_t length, UString &out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(static_cast<size_t>(length > 0 ? length : 0));
    for (int32_t i = 0; i < length; ++i) {
        // Without the unsigned cast a UTF-8 byte could be negative and index before kDigits. The
        // byte 0xC3 becomes "%C3": 0xC3 >> 4 is 12, the digit C, and the low half is 3.
        auto c = static_cast<unsigned char>(tail[i]);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '~' || c == '/' || c == '-';
        if (plain) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back('%');
            text.push_back(kDigits[c >> 4]);
            text.push_back(kDigits[c & 0x0f]);
        }
    }
    return out.ConstructN(text.data(), static_cast<int32_t>(text.size()));
}

namespace
{

// Index of the last "." at or after index 1, or -1: a dot in the first byte
// never splits the path.
int32_t LastDot(const UString &text)
{
    // The dot may sit in a folder name: "/a.b/c" gives 2, so the tail is ".b/c". An empty text
    // gives -1.
    for (int32_t i = text.GetSize() - 1; i >= 1; --i) {
        if (text.c_str()[i] == '.')
            return i;
    }
    return -1;
}

bool IsRegularFile(const char *path)
{
    struct stat info {
    };
    // stat follows links, so a link to a regular file passes, while folders and devices do not.
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The real path of `path`, links resolved; empty when it cannot be resolved.
std::string RealPath(const char *path)
{
    // With a null buffer realpath allocates the result itself, so it has to be released with free.
    char *resolved = ::realpath(path, nullptr);
    if (!resolved)
        return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// `inner` equals `outer` or lies below it.
bool IsWithin(const std::string &inner, const std::string &outer)
{
    if (outer.empty() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    if (inner.size() == outer.size() || outer.back() == '/')
        return true;
    // With outer "/srv/music" (10 bytes), "/srv/music/a" has "/" at index 10 and is inside;
    // "/srv/music2/a" has "2" there and is not.
    return inner[outer.size()] == '/';
}

} // namespace

ShareFileManager::ShareFileManager()
{
    codec = new (std::nothrow) SampleCodec("");
}

ShareFileManager::~ShareFileManager()
{
    for (int32_t i = rules.GetSize() - 1; i >= 0; --i)
        delete static_cast<Rule *>(rules.GetAt(i));
    rules.RemoveAll();
    delete codec;
}

int32_t ShareFileManager::Register(const UString &path)
{
    if (!path.c_str())
        return UPNP_E_GENERAL;
    DlanAutoMutex guard(&lock);
    try {
        // The set absorbs repeated registrations. Entries are not taken out again, so a path stays
        // admitted for the manager's lifetime.
        minted.emplace(path.c_str(), static_cast<size_t>(path.GetSize()));
    } catch (const std::bad_alloc &) {
        return UPNP_E_NO_MEMORY;
    }
    return 0;
}

int32_t ShareFileManager::GetUrlPath(const UString &localPath, UString &urlPath)
{
    if (!codec)
        return 5;
    int32_t dot = LastDot(localPath);
    int32_t result = 0;
    UString tail;
    if (dot >= 0) {
        UString head;
        head.ConstructN(localPath.c_str(), dot);
        result = codec->Encode(head, urlPath);
        if (EncodeUrlTail(localPath.c_str() + dot, localPath.GetSize() - dot, tail) != 0)
            return UPNP_E_GENERAL;
    } else {
        result = codec->Encode(localPath, urlPath);
    }
    if (tail.GetSize() > 0)
        urlPath.AppendString(tail);
    // The URL is handed out from here on: its path is shared from now.
    if (result == 0 && Register(localPath) != 0)
        return UPNP_E_NO_MEMORY;
    return result;
}

int32_t ShareFileManager::GetLocalPath(const UString &urlPath, UString &localPath)
{
    if (!codec)
        return 5;
    // The split falls where GetUrlPath made it: hexadecimal digits contain no dot, and the tail
    // starts at the path's last one.
    int32_t dot = LastDot(urlPath);
    UString decoded;
    int32_t result = 0;
    if (dot >= 0) {
        UString head;
        head.ConstructN(urlPath.c_str(), dot);
        result = codec->Decode(head, decoded);
        if (result == 0)
            decoded.AppendRange(urlPath.c_str(), dot, urlPath.GetSize() - 1);
    } else {
        result = codec->Decode(urlPath, decoded);
    }
    if (result != 0)
        return result;
    if (!IsShared(decoded)) {
        UPNP_LOG_DEBUG("not shared: %s", TextOf(decoded));
        return kNotShared;
    }
    if (localPath.Assign(decoded) != 0)
        return UPNP_E_GENERAL;
    UPNP_LOG_DEBUG("strDecode = %s", TextOf(decoded));
    UPNP_LOG_DEBUG("strPath = %s", TextOf(localPath));
    return 0;
}

int32_t ShareFileManager::AddRule(Rule *rule)
{
    if (!rule)
        return 2;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < rules.GetSize(); ++i) {
        // A rule listed twice would be deleted twice by the destructor. When Add fails, the rule
        // still belongs to the caller.
        if (rules.GetAt(i) == rule)
            return 2;
    }
    return rules.Add(rule) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t ShareFileManager::RemoveRule(Rule *rule)
{
    if (!rule)
        return 2;
    {
        DlanAutoMutex guard(&lock);
        int32_t i = 0;
        while (i < rules.GetSize() && rules.GetAt(i) != rule)
            ++i;
        if (i == rules.GetSize())
            return 1;
        rules.RemoveAt(i, 1);
    }
    // IsShared holds the lock while it uses rules, so once the rule is off the list no match can
    // still be working with it.
    delete rule;
    return 0;
}

// The caller holds the lock. The text match comes first because resolving real paths goes to the
// file system, and the path's own real path is resolved at most once for all rules. An
// unresolvable folder rules out only its own rule; an unresolvable path ends the search.
int32_t ShareFileManager::MatchesPrefixRule(const std::string &path)
{
    UString text;
    if (text.ConstructN(path.data(), static_cast<int32_t>(path.size())) != 0)
        return 0;
    std::string real;
    for (int32_t i = 0; i < rules.GetSize(); ++i) {
        auto *rule = static_cast<Rule *>(rules.GetAt(i));
        if (!rule->Match(text))
            continue;
        UString prefix;
        if (rule->GetPath(prefix) != 0 || !prefix.c_str())
            continue;
        // The rule names a folder as the user sees it; what counts is where
        // the file really is, so a link inside the folder that points out of
        // it does not carry the rule along.
        std::string realPrefix = RealPath(prefix.c_str());
        if (realPrefix.empty())
            continue;
        if (real.empty())
            real = RealPath(path.c_str());
        if (real.empty())
            return 0;
        if (IsWithin(real, realPrefix))
            return 1;
    }
    return 0;
}

int32_t ShareFileManager::WasHandedOut(const UString &path)
{
    if (!path.c_str() || path.GetSize() == 0)
        return 0;
    const std::string text(path.c_str(), static_cast<size_t>(path.GetSize()));
    DlanAutoMutex guard(&lock);
    return minted.count(text) != 0 ? 1 : 0;
}

int32_t ShareFileManager::IsShared(const UString &path)
{
    if (!path.c_str() || path.GetSize() == 0)
        return 0;
    std::string text(path.c_str(), static_cast<size_t>(path.GetSize()));
    // A path with a zero byte would name another file to the system.
    if (text.find('\0') != std::string::npos)
        return 0;
    bool admitted = false;
    {
        DlanAutoMutex guard(&lock);
        admitted = minted.count(text) != 0 || MatchesPrefixRule(text) != 0;
    }
    // This check applies to minted paths too, so a file deleted since its URL was made is refused.
    // It runs after the lock is left.
    return admitted && IsRegularFile(text.c_str()) ? 1 : 0;
}
