#pragma once
// Stands in for the shell's choice of a preview handler. The handler class of
// a file's extension is read from the key store (the registry's
// "HKEY_CLASSES_ROOT\.ext\ShellEx\{8895b1c6-b41f-4c1c-a562-0d564250836f}",
// default value), else taken from the built-in table; either way the class
// only picks one of our own previewers through one fixed table. The key store
// never names code to load: a class outside the table has no previewer.

#include <QString>

class KeyStore;

namespace preview
{

enum class Previewer {
    None,   // no previewer: the file cannot be shown
    Pdf,    // Poppler
    Office, // LibreOffice to PDF, then Poppler
    Text,   // a read-only text view
};

// The built-in class of the path's extension (compared without regard to
// case); false when the extension has none.
bool builtInHandlerClass(const QString &path, QString *clsid);

// The class the key store names for the path's extension; empty when none.
QString registeredHandlerClass(const KeyStore &store, const QString &path);

// The previewer that stands for a class, braces included, letters in any
// case; None for every class outside the fixed table.
Previewer previewerForClass(const QString &clsid);

// The whole lookup as the document host makes it: the key store's class when
// it names one, else the built-in class; None when neither gives a class
// that the fixed table knows.
Previewer previewerForPath(const KeyStore &store, const QString &path);

} // namespace preview
