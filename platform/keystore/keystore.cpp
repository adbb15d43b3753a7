/*
 * Parses INI text into one map of sections and answers lookups from it. LoadDefault passes each
 * file through AddFile to AddText, which stores sections under a canonical, lower-cased path and
 * values under a lower-cased name. The lookups put their arguments through the same Lower and
 * NormalizePath, so a change to either helper affects storing and finding alike. Loading has to
 * come before reading, and the order of loading decides which duplicate value survives.
 */
#include "keystore/keystore.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

// Changes A to Z only, whatever the locale, and leaves bytes of multi-byte characters alone. The
// length stays the same, which SubKeyNames needs when it cuts a mixed-case path by the length of a
// lower-cased prefix.
std::string Lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return text;
}

std::string Trim(const std::string &text)
{
    const char *blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string KeyStore::ProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // A program directly in the root gives "/" and not an empty string, since SystemFilePath takes
    // empty to mean that the folder is unknown.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string KeyStore::DataFolder()
{
    std::string base;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        // An unset or empty HOME falls back to the user database; with no entry there either, the
        // result is empty and UserFilePath is empty too.
        if (home == nullptr || home[0] == '\0') {
            const passwd *entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr) {
            return std::string();
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/Nerith/Nerith Projector Velto";
}

std::string KeyStore::SystemFilePath()
{
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

std::string KeyStore::UserFilePath()
{
    const std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

bool KeyStore::LoadDefault()
{
    bool ok = true;
    // The system file must come first because AddText keeps the first value it sees. A failure is
    // remembered but does not stop the other file from loading, and an unknown path is skipped
    // without counting as one.
    for (const std::string &path : {SystemFilePath(), UserFilePath()}) {
        if (!path.empty() && !AddFile(path)) {
            ok = false;
        }
    }
    return ok;
}

bool KeyStore::AddFile(const std::string &path)
{
    if (access(path.c_str(), F_OK) != 0) {
        // Only a missing file or folder counts as success; another error, such as a folder that
        // may not be searched, gives false.
        return errno == ENOENT || errno == ENOTDIR;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return false;
    }
    AddText(text.str());
    return true;
}

void KeyStore::AddText(const std::string &text)
{
    std::istringstream lines(text);
    std::string line;
    // Points into sections_; std::map never moves its elements, so it stays valid while later
    // sections are inserted.
    Section *section = nullptr;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Cleared first, so that values after a malformed or empty header are dropped instead
            // of landing in the previous section.
            section = nullptr;
            // A lone "[" fails here as well, so size() - 2 below cannot wrap around.
            if (line.back() != ']') {
                continue;
            }
            const std::string path = NormalizePath(line.substr(1, line.size() - 2));
            if (path.empty()) {
                continue;
            }
            // A repeated section is merged whatever its case: "[A\B]" and "[a\\b]" both reach
            // "a\b", and the first spelling is kept for display.
            Section &entry = sections_[Lower(path)];
            if (entry.path.empty()) {
                entry.path = path;
            }
            section = &entry;
            continue;
        }
        // The first "=" splits the line, so a value may itself contain "=".
        const size_t equals = line.find('=');
        if (section == nullptr || equals == std::string::npos) {
            continue;
        }
        const std::string name = Lower(Trim(line.substr(0, equals)));
        std::string value = Trim(line.substr(equals + 1));
        // Quotes keep blanks that Trim would remove. One pair is taken off, and a single quote
        // character alone stays as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (!name.empty()) {
            // Earlier layers win: the system-wide file is read first.
            section->values.emplace(name, value);
        }
    }
}

std::string KeyStore::NormalizePath(const std::string &path)
{
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = Trim(path.substr(start, end - start));
        if (!part.empty()) {
            if (!out.empty()) {
                out += '\\';
            }
            out += part;
        }
        start = end + 1;
    }
    return out;
}

bool KeyStore::HasKey(const std::string &path) const
{
    const std::string key = Lower(NormalizePath(path));
    // The root normalizes to an empty path, and it exists once a section has been read.
    if (key.empty()) {
        return !sections_.empty();
    }
    auto it = sections_.lower_bound(key);
    if (it == sections_.end()) {
        return false;
    }
    if (it->first == key) {
        return true;
    }
    const std::string prefix = key + '\\';
    return it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> KeyStore::SubKeyNames(const std::string &path) const
{
    const std::string key = Lower(NormalizePath(path));
    const std::string prefix = key.empty() ? std::string() : key + '\\';
    std::map<std::string, std::string> names; // lower-cased -> as written
    // Sections below the key share the prefix and are adjacent in the sorted map, so the loop
    // stops at the first mismatch. With "A\B", "A\B\C" and "A\D", asking for "a" gives B and D;
    // the root has an empty prefix and matches everything.
    for (auto it = sections_.lower_bound(prefix); it != sections_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        const std::string rest = it->second.path.substr(prefix.size());
        const std::string child = rest.substr(0, rest.find('\\'));
        names.emplace(Lower(child), child);
    }
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto &entry : names) {
        out.push_back(entry.second);
    }
    return out;
}

bool KeyStore::ReadText(const std::string &path, const std::string &name, std::string *value) const
{
    // The name is lower-cased but not trimmed, while stored names are trimmed, so blanks around it
    // prevent a match. On failure *value is left untouched.
    auto section = sections_.find(Lower(NormalizePath(path)));
    if (section == sections_.end() || value == nullptr) {
        return false;
    }
    auto found = section->second.values.find(Lower(name));
    if (found == section->second.values.end()) {
        return false;
    }
    *value = found->second;
    return true;
}

bool KeyStore::ReadNumber(const std::string &path, const std::string &name, uint32_t *value) const
{
    std::string text;
    if (value == nullptr || !ReadText(path, name, &text) || text.empty() || text[0] == '-' ||
        text[0] == '+') {
        return false;
    }
    // Decimal, or hexadecimal after "0x"; a leading zero does not mean octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = text.c_str() + (hex ? 2 : 0);
    // strtoull would accept a sign or blank here, as in "0x-5" or a quoted " 5", and would wrap a
    // negative number.
    if (*digits == '-' || *digits == '+' || *digits == ' ') {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const unsigned long long number = std::strtoull(digits, &end, hex ? 16 : 10);
    // The whole text must be consumed: "010" gives 10 and "0x10" gives 16, while "12a" and
    // "4294967296" are refused.
    if (errno != 0 || end == digits || *end != '\0' || number > UINT32_MAX) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}
