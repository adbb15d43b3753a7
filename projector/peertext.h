#pragma once
// Texts that a device on the LAN gave (a projector's friendly name, a name
// answer, a participant's name, a reply or notice, a gesture message), put
// into the form in which the program shows or logs them. What is stored or
// sent back stays as received; only these copies are changed.

#include <QByteArray>
#include <QString>

namespace peertext
{

// Longest name shown, in characters: twice what UPnP asks friendly names to
// stay below, so that no real name is cut, and still far more than a row, a
// box or a message has room for.
constexpr int kShownNameLength = 128;
// Longest part of a received text that goes into the log.
constexpr int kLoggedLength = 96;

// The form in which a name from the network is shown: control characters
// and the invisible format characters (zero-width spaces and joiners, word
// joiners, byte order marks, and the marks, embeddings, overrides and
// isolates that reorder text) removed, line and paragraph breaks and tabs
// made spaces, and cut at kShownNameLength characters with an ellipsis.
QString shownName(const QString &received);

// A shown text as a button or a label with shortcuts takes it: every "&"
// doubled, so that it shows as itself and binds no Alt key.
QString mnemonicFree(const QString &shown);

// The form in which a received text goes into the log: its first
// kLoggedLength characters, followed by the whole length when it was cut.
QString loggedText(const QString &received);
QString loggedText(const QByteArray &received);

} // namespace peertext
