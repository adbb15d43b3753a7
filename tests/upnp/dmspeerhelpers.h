// Tools of the embedded media server's real-peer suites: media folders of a
// scratch home filled at test time, HTTP through curl on a host of the test
// LAN, SOAP texts written by hand, and a small reader of the texts that come
// back (SOAP out-arguments, DIDL-Lite objects, description elements).
#ifndef VELTO_TESTS_UPNP_DMSPEERHELPERS_H
#define VELTO_TESTS_UPNP_DMSPEERHELPERS_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netns.h"

namespace dmspeer
{

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The three media folders of a scratch home: HOME and XDG_CONFIG_HOME point
// at it while the object lives (the server reads the user's XDG folders at
// every request).
class MediaHome
{
public:
    explicit MediaHome(const std::string &name)
    {
        root = fs::temp_directory_path() / ("velto-dmspeers-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char *folder : {"config", "music", "videos", "pictures"})
            fs::create_directories(root / folder);
        for (Saved &v : saved) {
            const char *value = std::getenv(v.name);
            v.had = value != nullptr;
            v.value = value ? value : "";
        }
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        WriteFile(root / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/music\"\n"
                                                      "XDG_VIDEOS_DIR=\"$HOME/videos\"\n"
                                                      "XDG_PICTURES_DIR=\"$HOME/pictures\"\n");
    }
    ~MediaHome()
    {
        for (const Saved &v : saved) {
            if (v.had)
                ::setenv(v.name, v.value.c_str(), 1);
            else
                ::unsetenv(v.name);
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    MediaHome(const MediaHome &) = delete;
    MediaHome &operator=(const MediaHome &) = delete;

    fs::path Folder(const char *name) const { return root / name; }

    // n files "<stem>NN.<ext>" whose bytes name them, so that a fetched body
    // tells which file was served.
    void Fill(const char *folder, int n, const std::string &stem, const std::string &ext) const
    {
        for (int i = 0; i < n; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%02d.%s", stem.c_str(), i, ext.c_str());
            WriteFile(Folder(folder) / name, std::string("content of ") + name + "\n");
        }
    }

    // The folder's files in directory order: the order of the server's
    // listing, which gives every item its index.
    std::vector<std::string> Listing(const char *folder) const
    {
        std::vector<std::string> names;
        if (DIR *dir = ::opendir(Folder(folder).c_str())) {
            while (dirent *e = ::readdir(dir)) {
                if (e->d_type == DT_REG)
                    names.emplace_back(e->d_name);
            }
            ::closedir(dir);
        }
        return names;
    }

    fs::path root;

private:
    struct Saved {
        const char *name;
        bool had;
        std::string value;
    };
    Saved saved[2] = {{"HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}}};
};

// An object identifier of the content tree: a type character and the hex
// of the object's path.
inline std::string IdOf(char type, const std::string &path)
{
    std::string id(1, type);
    char two[3];
    for (unsigned char ch : path) {
        std::snprintf(two, sizeof two, "%02x", ch);
        id += two;
    }
    return id;
}

// One HTTP exchange made by curl on a host of the LAN.
struct HttpAnswer {
    int status = 0;
    std::string head;
    std::string body;
    std::string raw;

    std::string Header(const std::string &name) const
    {
        std::string lower = head;
        std::string key = "\r\n" + name + ":";
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char &ch : key)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t at = lower.find(key);
        if (at == std::string::npos)
            return "";
        size_t from = at + key.size();
        while (from < head.size() && head[from] == ' ')
            ++from;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// curl -i output into status, head and body (interim 100 answers skipped).
inline HttpAnswer ParseCurl(const std::string &raw)
{
    HttpAnswer a;
    a.raw = raw;
    size_t at = 0;
    for (;;) {
        size_t end = raw.find("\r\n\r\n", at);
        if (raw.compare(at, 5, "HTTP/") != 0 || end == std::string::npos)
            return a;
        a.status = std::atoi(raw.c_str() + at + 9);
        a.head = raw.substr(at, end - at);
        a.body = raw.substr(end + 4);
        if (a.status != 100)
            return a;
        at = end + 4;
    }
}

inline std::vector<std::string> CurlArgs(const std::vector<std::string> &args, int maxSeconds = 5)
{
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", std::to_string(maxSeconds)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

inline HttpAnswer Curl(int host, const std::vector<std::string> &args)
{
    std::string out;
    velto::test::RunOnHost(host, CurlArgs(args), &out);
    return ParseCurl(out);
}

using Args = std::vector<std::pair<std::string, std::string>>;

inline std::string Escape(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

inline std::string Unescape(std::string text)
{
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[from, to] : entities) {
        std::string f(from);
        for (size_t at = text.find(f); at != std::string::npos; at = text.find(f, at + 1))
            text.replace(at, f.size(), to);
    }
    return text;
}

// A SOAP request as a client writes it by hand.
inline std::string Envelope(const std::string &serviceType, const std::string &action, const Args &args)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       action + " xmlns:u=\"" + serviceType + "\">";
    for (const auto &[name, value] : args)
        body += "<" + name + ">" + Escape(value) + "</" + name + ">";
    return body + "</u:" + action + "></s:Body></s:Envelope>";
}

inline std::vector<std::string> SoapCurlArgs(const std::string &url, const std::string &serviceType,
                                             const std::string &action, const Args &args,
                                             const std::vector<std::string> &extraHeaders = {})
{
    std::vector<std::string> a = {"-H", "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                                  "SOAPAction: \"" + serviceType + "#" + action + "\""};
    for (const std::string &h : extraHeaders) {
        a.push_back("-H");
        a.push_back(h);
    }
    a.push_back("--data-binary");
    a.push_back(Envelope(serviceType, action, args));
    a.push_back(url);
    return a;
}

// The text of the first element of that name (prefix ignored), entities
// left as they came; "\x01" when there is none.
inline std::string Element(const std::string &xml, const std::string &name)
{
    for (size_t at = xml.find(name); at != std::string::npos; at = xml.find(name, at + 1)) {
        // Preceded by "<" or by "<prefix:", followed by ">" or attributes.
        const char before = at > 0 ? xml[at - 1] : 0;
        const char after = at + name.size() < xml.size() ? xml[at + name.size()] : 0;
        if ((before != '<' && before != ':') || (after != '>' && after != ' '))
            continue;
        size_t open = xml.rfind('<', at);
        if (open == std::string::npos || xml.compare(open, 2, "</") == 0)
            continue;
        size_t close = xml.find('>', at);
        if (close == std::string::npos)
            break;
        if (xml[close - 1] == '/')
            return "";
        size_t end = xml.find("</", close);
        return end == std::string::npos ? "\x01" : xml.substr(close + 1, end - close - 1);
    }
    return "\x01";
}

// The UPnP error code of a SOAP fault, 0 when the answer has none.
inline int ErrorCode(const std::string &body)
{
    std::string code = Element(body, "errorCode");
    return code == "\x01" ? 0 : std::atoi(code.c_str());
}

inline std::string Attribute(const std::string &tag, const std::string &name)
{
    std::string key = " " + name + "=\"";
    size_t at = tag.find(key);
    if (at == std::string::npos)
        return "\x01";
    at += key.size();
    return tag.substr(at, tag.find('"', at) - at);
}

// One object of a DIDL-Lite document.
struct DidlObject {
    bool container = false;
    std::string id, parentId, title, upnpClass, res;
};

inline std::vector<DidlObject> ReadDidl(const std::string &didl)
{
    std::vector<DidlObject> out;
    size_t at = 0;
    for (;;) {
        size_t c = didl.find("<container", at), i = didl.find("<item", at);
        if (c == std::string::npos && i == std::string::npos)
            return out;
        DidlObject o;
        o.container = c < i;
        size_t open = o.container ? c : i;
        size_t close = didl.find('>', open);
        size_t end = didl.find(o.container ? "</container>" : "</item>", close);
        if (close == std::string::npos || end == std::string::npos)
            return out;
        const std::string tag = didl.substr(open, close - open);
        const std::string inner = didl.substr(close + 1, end - close - 1);
        o.id = Attribute(tag, "id");
        o.parentId = Attribute(tag, "parentID");
        o.title = Unescape(Element(inner, "title"));
        o.upnpClass = Element(inner, "class");
        o.res = Unescape(Element(inner, "res"));
        out.push_back(o);
        at = end;
    }
}

// The services of a device description.
struct DescribedService {
    std::string type, id, control;
};

inline std::vector<DescribedService> ServicesOf(const std::string &description)
{
    std::vector<DescribedService> out;
    for (size_t at = description.find("<service>"); at != std::string::npos;
         at = description.find("<service>", at + 1)) {
        const std::string one = description.substr(at, description.find("</service>", at) - at);
        out.push_back({Element(one, "serviceType"), Element(one, "serviceId"), Element(one, "controlURL")});
    }
    return out;
}

// The service whose type or id holds the text.
inline DescribedService ServiceOf(const std::string &description, const std::string &part)
{
    for (const DescribedService &s : ServicesOf(description)) {
        if (s.type.find(part) != std::string::npos || s.id.find(part) != std::string::npos)
            return s;
    }
    return {};
}

inline std::string ControlUrlOf(const std::string &description, const std::string &part)
{
    return ServiceOf(description, part).control;
}

struct DescribedIcon {
    std::string mimetype, width, url;
};

inline std::vector<DescribedIcon> IconsOf(const std::string &description)
{
    std::vector<DescribedIcon> out;
    for (size_t at = description.find("<icon>"); at != std::string::npos;
         at = description.find("<icon>", at + 1)) {
        const std::string one = description.substr(at, description.find("</icon>", at) - at);
        out.push_back({Element(one, "mimetype"), Element(one, "width"), Element(one, "url")});
    }
    return out;
}

} // namespace dmspeer

#endif
