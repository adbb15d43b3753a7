/*
 * Turns a configured plug-in name into a checked absolute path: ResolvePluginPath builds a
 * candidate, passes it and the program folder through RealPath, then compares the two link-free
 * forms. The caller's string is written only after the checks have passed.
 */
#include "runtime/pluginpath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace
{

bool RealPath(const std::string &path, std::string *out)
{
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    *out = real;
    std::free(real);
    return true;
}

} // namespace

bool ResolvePluginPath(const std::string &programFolder, const std::string &configured, std::string *resolved)
{
    if (resolved == nullptr || programFolder.empty() || configured.empty()) {
        return false;
    }
    std::string candidate;
    if (configured.find('/') == std::string::npos) {
        candidate = programFolder + "/" + configured;
    } else if (configured[0] == '/') {
        candidate = configured;
    } else {
        // A relative path with folders would depend on the working directory.
        return false;
    }
    std::string folder;
    std::string file;
    if (!RealPath(programFolder, &folder) || !RealPath(candidate, &file)) {
        return false;
    }
    const size_t slash = file.rfind('/');
    // With folder /opt/app, the file /opt/app/sub/x.so yields /opt/app/sub and is refused. For
    // /x.so the slash is at 0, so one character is kept to compare with the root folder.
    if (slash == std::string::npos || file.substr(0, slash == 0 ? 1 : slash) != folder) {
        return false;
    }
    struct stat info {
    };
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *resolved = file;
    return true;
}
