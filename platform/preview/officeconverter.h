#pragma once
// Stands in for the office preview handlers: LibreOffice turns a Word, Excel
// or PowerPoint document into PDF, which Poppler then shows. LibreOffice is
// started without a shell, with an argument list of absolute paths, a
// profile of its own that refuses linked and remote content
// (officeprofile.h), without the network and with a time limit; the
// caller's thread waits for it, and its processes end with that thread
// (officeprocess.h). OfficeInstance keeps one LibreOffice running for many
// conversions.

#include <QString>

#include <functional>

namespace preview
{

class OfficeConverter
{
public:
    enum class Result {
        Converted,   // the PDF is at the path handed back
        NoConverter, // LibreOffice is not installed (or not where it was set)
        Failed,      // it ran but made no PDF
        TimedOut,    // it ran past the time limit and was ended
        Cancelled,   // the caller gave up on it and it was ended
    };

    // Process-wide settings, read at each conversion. An empty program means
    // the installed LibreOffice, found on the executable search path or in
    // its Debian folder.
    static void setProgram(const QString &absolutePath);
    static void setTimeLimit(int milliseconds);
    static int timeLimit();
    // The program a conversion would start: absolute and executable, or
    // empty when there is none.
    static QString program();

    // Converts `document` into a PDF inside `outputFolder` with a LibreOffice
    // of its own, on a user profile made for it inside `profileFolder` and
    // removed after it (both folders exist, are private and belong to the
    // caller). `cancelled` is asked about every 50 ms while LibreOffice runs;
    // true ends it. Blocks until done.
    static Result convert(const QString &document, const QString &outputFolder, const QString &profileFolder,
                          const std::function<bool()> &cancelled, QString *pdfPath);
};

} // namespace preview
