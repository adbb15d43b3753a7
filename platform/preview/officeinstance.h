#pragma once
// One headless LibreOffice kept running for many conversions. LibreOffice's
// start (profile, libraries) costs seconds; a conversion handed to an office
// that already runs costs a fraction of that. A conversion is a start of
// LibreOffice on the instance's profile. Without a kept office it converts by
// itself (waiting for an office to start first would only add to the first
// document's time), and the office to keep is started after it, on the same
// profile, with an empty text file open: an office without a document ends
// after a conversion handed to it. With a kept office that start passes its
// arguments through the profile's pipe to the kept office and waits until
// they are done. The profile is the instance's own, in the caller's private
// folder; every office that is to own the profile's pipe (the conversion by
// itself, the office to keep) starts with the profile under a new name, so
// that no other user learns a pipe's name before it is taken
// (officeprofile.h), and the pipe an office leaves is removed when it ends.
// The kept office is ended with its owner (and by the kernel with
// the thread that started it), by the owner after an idle limit, and with a
// conversion that is cancelled or past its time limit, since it may hang on
// that document: the next conversion starts a fresh one. One thread uses
// an object.

#include "preview/officeconverter.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QProcess;

namespace preview
{

class OfficeInstance
{
public:
    // folder: where the instance keeps LibreOffice's user profile; it exists,
    // is private and belongs to the caller.
    explicit OfficeInstance(const QString &folder);
    ~OfficeInstance();
    OfficeInstance(const OfficeInstance &) = delete;
    OfficeInstance &operator=(const OfficeInstance &) = delete;

    // How long the kept office may go without a conversion before
    // idleRemaining() reaches 0 (process-wide; a minute unless set).
    static void setIdleLimit(int milliseconds);
    static int idleLimit();

    // As OfficeConverter::convert, through the kept office when one runs
    // (one that is still starting is waited for); else by itself, starting
    // the office to keep afterwards. A program other than LibreOffice's
    // launcher always converts by itself.
    OfficeConverter::Result convert(const QString &document, const QString &outputFolder,
                                    const std::function<bool()> &cancelled, QString *pdfPath);

    bool isRunning();
    // The kept office's process; 0 while none runs.
    qint64 processId();
    // Milliseconds until the idle limit is reached: 0 once it is, -1 while
    // no office is kept.
    int idleRemaining();
    // Ends the kept office and removes the pipe it leaves behind.
    void end();

private:
    enum class Ready { Yes, No, Cancelled, TimedOut };
    Ready ensureReady(const QString &binary, const QDeadlineTimer &deadline,
                      const std::function<bool()> &cancelled);
    bool start(const QString &binary);
    // The profile under a name no office had, made at the first call; false
    // when it can be neither made nor renamed. Only while no office runs.
    bool takeFreshName();
    // Removes the pipes an ended office may have left.
    void removePipes();
    // The empty text file the kept office shows.
    QString blankDocument() const;

    QString m_folder;
    // Empty until the first office starts.
    QString m_profile;
    std::unique_ptr<QProcess> m_office;
    // The single-instance pipe the kept office listens on, once it does.
    QString m_pipe;
    QElapsedTimer m_lastUse;
};

} // namespace preview
