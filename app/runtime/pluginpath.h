// Where a plug-in library may be loaded from. A configured path must not be
// able to choose arbitrary code to run: only a library that really lies in
// the program's own folder (after resolving links) is accepted, and it is
// then opened by its absolute path, never through the library search path.
#ifndef VELTO_RUNTIME_PLUGINPATH_H
#define VELTO_RUNTIME_PLUGINPATH_H

#include <string>

// configured is a bare file name (taken inside programFolder) or an absolute
// path. On success resolved receives the absolute, link-free path of an
// existing file whose folder is programFolder.
bool ResolvePluginPath(const std::string &programFolder, const std::string &configured,
                       std::string *resolved);

#endif // VELTO_RUNTIME_PLUGINPATH_H
