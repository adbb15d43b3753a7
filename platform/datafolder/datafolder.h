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

} // namespace datafolder
