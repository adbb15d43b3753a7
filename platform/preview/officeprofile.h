#pragma once
// LibreOffice's user profile and the single-instance pipe that goes with it.
// LibreOffice names that pipe after the profile's URL, in the shared /tmp,
// and an office that finds a pipe of that name listening hands its
// arguments (the document's path) to whoever listens there instead of
// converting. So a profile lives under a random name in the caller's private
// folder, the name reaches the office through its environment only (every
// local user can read a command line, nobody else an environment), and each
// office that is to own the pipe starts under a name that no earlier office
// had: a pipe name seen in /tmp is never used again. A name whose pipe is
// held by anything but a socket of ours that a killed office left counts
// as taken. A profile refuses linked and remote content from its first
// start on.

#include <QString>

namespace preview::officeprofile
{

// Makes a profile in `folder` (private, the caller's): a folder of mode 0700
// under a random name whose pipe is free, holding the settings. Empty on
// failure.
QString create(const QString &folder);

// Gives `profile` a new random name in its folder whose pipe is free, and
// hands back the new path (empty when that cannot be done; the profile keeps
// its name then). Only while no office runs on it.
QString renamed(const QString &profile);

// The URL LibreOffice takes the profile as.
QString url(const QString &profile);

// Where LibreOffice puts the single-instance pipe of `profile`.
QString pipePath(const QString &profile);

// True when an office started on `profile` would own its pipe: nothing
// under the pipe's name, or a socket of ours that a killed office left,
// which is removed.
bool pipeIsFree(const QString &profile);

// Removes `path` when it is a socket of this user; a link is never followed.
void removeOwnSocket(const QString &path);

} // namespace preview::officeprofile
