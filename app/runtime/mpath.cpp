// 8-bit path helpers. Both "/" and "\" count as separators so that paths
// written either way split the same.
#include <cstring>

#include "runtime/mplatform.h"

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}
} // namespace

extern "C" {

// One forward scan in which a later dot replaces an earlier one: "x/a.tar.gz" gives ".gz". The
// result points into path itself, so it lives only as long as that text.
char *MFindFileExtension(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *dot = nullptr;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '.') {
            dot = p;
        } else if (IsSeparator(*p)) {
            // Forgets dots in directory names, so "a.b/c" has no extension.
            dot = nullptr;
        }
    }
    return const_cast<char *>(dot);
}

MResult MSplitPath(MemoryContext context, const char *path, char *directory, char *name, char *extension)
{
    // Clearing comes before the checks, so the given outputs are empty texts on every error
    // return.
    if (directory != nullptr) {
        directory[0] = '\0';
    }
    if (name != nullptr) {
        name[0] = '\0';
    }
    if (extension != nullptr) {
        extension[0] = '\0';
    }
    if (path == nullptr || path[0] == '\0') {
        return M_BAD_ARGUMENT;
    }
    const size_t length = std::strlen(path);
    // The work copy and every output hold M_SPLIT_PATH_MAX bytes; a longer path
    // is refused rather than cut into a different one.
    if (length >= M_SPLIT_PATH_MAX) {
        return M_BUFFER_TOO_SMALL;
    }
    auto *copy = static_cast<char *>(MMemAlloc(context, M_SPLIT_PATH_MAX));
    if (copy == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    std::memcpy(copy, path, length + 1);

    bool dotSeen = false;
    bool separatorSeen = false;
    bool nameFilled = false;
    // Scans from the end, cutting the copy as parts are found: "/d/a.txt" gives extension ".txt",
    // name "a" and directory "/d/".
    for (size_t i = length; i-- > 0;) {
        // Only the last dot splits, so "a.tar.gz" keeps "a.tar" as its name.
        if (copy[i] == '.' && !dotSeen) {
            dotSeen = true;
            if (extension != nullptr) {
                std::strcpy(extension, copy + i);
            }
            // Ends the name here, so that the later copies leave out the extension.
            copy[i] = '\0';
        } else if (IsSeparator(copy[i])) {
            separatorSeen = true;
            if (copy[i + 1] != '\0' && name != nullptr) {
                std::strcpy(name, copy + i + 1);
                nameFilled = true;
            }
            // Must follow the name copy, since it cuts the name off and leaves the separator as
            // the end of the directory.
            copy[i + 1] = '\0';
            if (directory != nullptr) {
                std::strcpy(directory, copy);
            }
            // Stopping here keeps dots in directory names from being taken as an extension.
            break;
        }
    }
    // Without a separator, what is left of the copy is the name; for ".cfg" that is empty.
    if (!separatorSeen && !nameFilled && name != nullptr) {
        std::strcpy(name, copy);
    }
    MMemFree(context, copy);
    return M_OK;
}

} // extern "C"
