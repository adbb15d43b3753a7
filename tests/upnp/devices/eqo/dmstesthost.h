// Test tools of the embedded media server suites: the stack made as the
// program makes it (through the library's one export) with the file server
// and the media server switched on in the test LAN, a raw HTTP connection
// that can stay open across requests, and the SOAP texts of the server's
// actions.
#ifndef VELTO_TESTS_UPNP_DMSTESTHOST_H
#define VELTO_TESTS_UPNP_DMSTESTHOST_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "stacktesthost.h"

namespace dmstest
{

// Media types of local files, as the stack numbers them.
enum : int32_t { kVideo = 1, kAudio = 2, kImage = 3 };

// The three media folders under a scratch home: HOME and XDG_CONFIG_HOME
// point at it while the object lives (the server reads the user's XDG
// folders at every request).
class MediaFolders
{
public:
    // The process id and the name form the path, so test programs running side by side keep apart.
    // Whatever is left under that path is removed first, so a test starts with three empty media
    // folders.
    explicit MediaFolders(const std::string &name)
    {
        namespace fs = std::filesystem;
        root = fs::path(VELTO_BINARY_DIR) / ("dms-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "config");
        for (const char *folder : {"music", "videos", "pictures"})
            fs::create_directories(root / folder);
        // The old values are copied before setenv runs, because the text getenv points to may
        // change with it. had keeps an unset variable apart from an empty one: the destructor
        // unsets the first and sets the second back to "".
        for (auto &v : saved) {
            const char *value = std::getenv(v.name);
            v.had = value != nullptr;
            v.value = value ? value : "";
        }
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        if (FILE *f = std::fopen((root / "config" / "user-dirs.dirs").c_str(), "w")) {
            // $HOME goes into the file literally. The reader of the file resolves it, and HOME
            // already points at the scratch root by then.
            std::fputs("XDG_MUSIC_DIR=\"$HOME/music\"\nXDG_VIDEOS_DIR=\"$HOME/videos\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/pictures\"\n",
                       f);
            std::fclose(f);
        }
    }
    ~MediaFolders()
    {
        // The environment is put back before the folder goes, so HOME does not name a removed
        // folder in between.
        for (auto &v : saved) {
            if (v.had)
                ::setenv(v.name, v.value.c_str(), 1);
            else
                ::unsetenv(v.name);
        }
        // The error_code overload reports a file system error instead of throwing it; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A copy's destructor would restore the environment and remove the folder while the other
    // object still relies on both.
    MediaFolders(const MediaFolders &) = delete;
    MediaFolders &operator=(const MediaFolders &) = delete;

    std::filesystem::path Folder(int32_t type) const
    {
        // A type other than kAudio and kVideo gets the pictures folder.
        return root / (type == kAudio ? "music" : type == kVideo ? "videos" : "pictures");
    }
    // n one-byte files "<stem>NNNNN.<ext>" in the type's folder.
    void AddFiles(int32_t type, int n, const std::string &stem, const std::string &ext)
    {
        // The leading zeros make name order equal number order: stem "p", n 2 and ext "jpg" give
        // p00000.jpg and p00001.jpg. Numbering starts at 0 on each call, so a second call with the
        // same stem and extension rewrites files instead of adding to them.
        for (int i = 0; i < n; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%05d.%s", stem.c_str(), i, ext.c_str());
            if (FILE *f = std::fopen((Folder(type) / name).c_str(), "wb")) {
                std::fputc('m', f);
                std::fclose(f);
            }
        }
    }

private:
    struct Saved {
        const char *name;
        bool had;
        std::string value;
    };
    std::filesystem::path root;
    Saved saved[2] = {{"HOME", false, ""}, {"XDG_CONFIG_HOME", false, ""}};
};

// The identifier of a content-tree path: the type character and the hex of
// the path's bytes.
inline std::string Id(char type, const std::string &path)
{
    std::string id(1, type);
    // The bytes must be unsigned: a negative char would widen to eight hex digits, and the buffer
    // would keep just the leading "ff". Type 'x' with path "/a" gives "x2f61".
    for (unsigned char c : path) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        id += two;
    }
    return id;
}

constexpr char kLocal[] = "10.77.0.1";
constexpr uint16_t kDmsPort = 8565;
constexpr uint16_t kFilePort = 25554;
// These texts go unchanged into the action's XML namespace, the SOAPAction header and the search
// in ControlPath, so they must match the description to the letter, version included.
constexpr char kDirectory[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr char kConnections[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
constexpr char kRegistrar[] = "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1";

// One parsed HTTP answer. Status 0 means that no complete answer arrived; closed tells whether the
// server ended the connection while Read was still waiting for bytes.
struct Reply {
    int status = 0;
    // Names are kept as the server spelled them and looked up with exact case; of two headers with
    // the same name the later one stays.
    std::map<std::string, std::string> headers;
    std::string body;
    bool closed = false;

    // The text of the first element with that name, XML escapes undone.
    std::string Field(const std::string &name) const
    {
        size_t open = body.find("<" + name + ">");
        if (open == std::string::npos)
            return "<none>";
        open += name.size() + 2;
        size_t end = body.find("</" + name + ">", open);
        if (end == std::string::npos)
            return "<none>";
        std::string raw = body.substr(open, end - open), out;
        static const std::pair<const char *, char> kEscapes[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
        // A single pass from left to right, so text that has been unescaped is not looked at
        // again: "&amp;lt;" becomes "&lt;" and not "<".
        for (size_t i = 0; i < raw.size();) {
            bool done = false;
            for (const auto &e : kEscapes) {
                size_t n = std::string(e.first).size();
                if (raw.compare(i, n, e.first) == 0) {
                    out.push_back(e.second);
                    i += n;
                    done = true;
                    break;
                }
            }
            if (!done)
                out.push_back(raw[i++]);
        }
        return out;
    }
    std::string ErrorCode() const { return Field("errorCode"); }
    int Count(const std::string &text) const
    {
        int n = 0;
        // The search goes on one character after the last hit, so overlapping matches count too:
        // "aa" occurs twice in "aaa".
        for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1))
            ++n;
        return n;
    }
};

// One TCP connection to a server; requests and answers in turn.
class Connection
{
public:
    Connection(const char *address, uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        // A failed connect leaves fd at -1, the state that Open, Send, Read and the destructor
        // test for.
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Connection()
    {
        if (fd >= 0)
            close(fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool Open() const { return fd >= 0; }
    bool Send(const std::string &bytes)
    {
        // A partial write counts as failure; the rest is not sent afterwards.
        return fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // One answer by its Content-Length; status 0 when none came in waitMs.
    Reply Read(int waitMs = 5000)
    {
        Reply r;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        size_t headEnd = std::string::npos, length = 0;
        for (;;) {
            // The end of the head is looked for until it is found, and the length is read just
            // once, at that moment. Without a Content-Length in the head the body counts as empty.
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                size_t at = data.find("Content-Length: ");
                length = at != std::string::npos && at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
            }
            // This test comes before the one for fd and time, so an answer already complete in
            // data is returned even when the server has closed the connection.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length)
                break;
            if (fd < 0 || std::chrono::steady_clock::now() >= end)
                return r;
            pollfd p = {fd, POLLIN, 0};
            // Waiting in slices of 20 ms brings the loop back to the deadline check.
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                r.closed = true;
                close(fd);
                fd = -1;
                continue;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
        std::string head = data.substr(0, headEnd);
        // In "HTTP/1.1 200 OK" the three characters from index 9 are the status.
        r.status = std::stoi(head.substr(9, 3));
        size_t at = head.find("\r\n");
        // at stands on the line break before a header, and the header runs up to the next break.
        // The last one has no break after it, so it ends with the head and at becomes npos, which
        // ends the loop.
        while (at != std::string::npos && at < head.size()) {
            size_t eol = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, (eol == std::string::npos ? head.size() : eol) - at - 2);
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                r.headers[line.substr(0, colon)] =
                    line.substr(colon + 1 + (line.size() > colon + 1 && line[colon + 1] == ' '));
            at = eol;
        }
        r.body = data.substr(headEnd + 4, length);
        // Bytes beyond this answer stay in data for the next Read, which is what lets several
        // answers follow one another on a kept connection.
        data.erase(0, headEnd + 4 + length);
        return r;
    }

    // Whether the server has closed the connection, waiting up to waitMs.
    bool ClosedWithin(int waitMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (fd >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return true;
            // An answer that arrives while waiting for the close is kept, so a later Read can
            // still return it.
            data.append(buffer, static_cast<size_t>(n));
        }
        return fd < 0;
    }

private:
    int fd = -1;
    std::string data;
};

inline std::string Get(const std::string &host, const std::string &path, const std::string &extra = "",
                       bool keepAlive = false)
{
    // HTTP/1.1 keeps connections open by default, so the close has to be asked for. Lines in extra
    // must bring their own CR LF, since the blank line that ends the head follows directly.
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") + extra + "\r\n";
}

inline std::string Envelope(const std::string &action, const std::string &type,
                            const std::vector<std::pair<std::string, std::string>> &args)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope "
                       "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       action + " xmlns:u=\"" + type + "\">";
    // Arguments keep the order given and their values go in unescaped, so a caller passing markup
    // characters has to escape them first.
    for (const auto &a : args)
        body += "<" + a.first + ">" + a.second + "</" + a.first + ">";
    return body + "</u:" + action + "></s:Body></s:Envelope>";
}

// A SOAP request of the server's services; extra header lines end in CR LF.
inline std::string Soap(const std::string &host, const std::string &path, const std::string &type,
                        const std::string &action,
                        const std::vector<std::pair<std::string, std::string>> &args,
                        const std::string &extra = "", bool keepAlive = false)
{
    std::string body = Envelope(action, type, args);
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") +
           "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + type + "#" + action + "\"\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::vector<std::pair<std::string, std::string>>
BrowseArgs(const std::string &id, const std::string &flag, const std::string &start = "0",
           const std::string &count = "0", const std::string &filter = "*")
{
    // Index and count are texts, so a test can send values that are not numbers. A RequestedCount
    // of "0" asks for all entries.
    return {{"ObjectID", id},         {"BrowseFlag", flag},      {"Filter", filter},
            {"StartingIndex", start}, {"RequestedCount", count}, {"SortCriteria", ""}};
}

inline Reply Exchange(const char *address, uint16_t port, const std::string &request, int waitMs = 5000)
{
    Connection c(address, port);
    // A refused connection or a failed send gives status 0, the same as an answer that did not
    // come in time.
    if (!c.Open() || !c.Send(request))
        return Reply();
    return c.Read(waitMs);
}

// The control path of a service, read from a description text.
inline std::string ControlPath(const std::string &description, const std::string &serviceType)
{
    size_t at = description.find("<serviceType>" + serviceType + "</serviceType>");
    if (at == std::string::npos)
        return "";
    // The search starts at the service type, so the first controlURL found after it is taken and
    // those of services listed earlier are passed over.
    size_t open = description.find("<controlURL>", at);
    size_t end = description.find("</controlURL>", open);
    if (open == std::string::npos)
        return "";
    // Relative URLs resolve against the description's root.
    std::string path = description.substr(open + 12, end - open - 12);
    // "ctl/a" becomes "/ctl/a"; a path that starts with a slash stays as it is.
    return path.rfind("/", 0) == 0 ? path : "/" + path;
}

// The stack as the program makes it, with its file server on the LAN
// address; the media server is switched on by the suite.
struct Stack {
    stacktest::Host host;
    DmsCallbackTable table{};

    explicit Stack(const DmsCallbackTable *callbacks = nullptr)
    {
        StackInitParams p = stacktest::Params(0, kLocal);
        if (callbacks)
            p.dmsCallbacks = *callbacks;
        // The stack is set up before its file server is switched on. EXPECT is used because the
        // ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
        EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), kLocal, 1), 0);
    }
    int32_t Enable(const DmsSettings *settings) { return host.F().DOZUZA_EnableDMS(host.C(), 1, settings); }
    int32_t Disable() { return host.F().DOZUZA_EnableDMS(host.C(), 0, nullptr); }
    int32_t Validate(uint32_t handle, int32_t verdict)
    {
        return host.F().DOZUZA_ValidateBrowseReq(host.C(), handle, verdict);
    }
};

inline std::string HostHeader()
{
    return std::string(kLocal) + ":" + std::to_string(kDmsPort);
}

inline std::string Description(const std::string &extra = "")
{
    return Exchange(kLocal, kDmsPort, Get(HostHeader(), "/DeviceDescription.xml", extra)).body;
}

} // namespace dmstest

#endif
