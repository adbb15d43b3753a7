#pragma once
// Stands in for the special folders the program asks Windows for: the per-user
// local application data folder (CSIDL_LOCAL_APPDATA), the folder of the
// program file (module directory) and the temporary folder (GetTempPath).
// Paths use "/" and carry no trailing separator.

#include <QString>

namespace datafolder
{

// $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share.
// Not created here.
QString dataHome();

// The folder that holds the running executable (/proc/self/exe).
QString programFolder();

// A folder of mode 0700 owned by this user under QDir::tempPath(), created when
// missing. Other users cannot read or plant files in it. An existing entry of
// that name that is a symbolic link, not a folder, or owned by someone else is
// refused: the result is then empty.
QString privateTempFolder();

// Makes root + "/" + relative, where root exists already, so that every
// folder of relative is of mode 0700: missing ones are made so, and existing
// ones of this user lose every permission of group and others. The folders
// hold the user's history, library paths and secrets, which other local users
// must not read whatever the umask. Gives true when the whole path is there.
bool makePrivateFolders(const QString &root, const QString &relative);

// Takes every permission of group and others from an existing regular file of
// this user (0644 becomes 0600). The name is not followed when it is a link.
// True when the file is missing or is now private.
bool makeFilePrivate(const QString &path);

} // namespace datafolder
