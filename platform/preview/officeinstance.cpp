#include "preview/officeinstance.h"

#include "preview/officeprocess.h"
#include "preview/officeprofile.h"

#include "debugoutput/debugoutput.h"
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <map>

#include <dirent.h>
#include <unistd.h>

namespace preview
{

namespace
{

std::atomic<int> g_idleLimitMs{60000};
constexpr int kReadyPollMs = 20;
constexpr int kStartWaitMs = 30000;
// LibreOffice asks for one restart after making a fresh profile.
constexpr int kStarts = 3;

// The single-instance pipe that process `pid` listens on, once it also
// holds `document` open; empty before. LibreOffice hands the arguments of a
// later start on the same profile through that pipe, and ends after such a
// conversion when it shows no document: one handed over before its own
// document is open would end it. Read from the kernel's socket table and the
// process's descriptors; the table of the process's own network namespace.
QString officePipeOf(qint64 pid, const QString &document)
{
    QFile table(QStringLiteral("/proc/%1/net/unix").arg(pid));
    if (pid <= 0 || !table.open(QIODevice::ReadOnly))
        return QString();
    // Columns: Num RefCount Protocol Flags Type St Inode Path; flag 0x10000
    // marks a listening socket.
    std::map<QByteArray, QByteArray> listening;
    table.readLine();
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !(fields[3].toUInt(nullptr, 16) & 0x10000u))
            continue;
        const QByteArray path = fields.mid(7).join(' ');
        if (path.contains("SingleOfficeIPC_"))
            listening.emplace(fields[6], path);
    }
    if (listening.empty())
        return QString();
    const QByteArray folder =
        QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/fd");
    DIR *fds = ::opendir(folder.constData());
    if (!fds)
        return QString();
    const QByteArray open = QFile::encodeName(document);
    QString pipe;
    bool viewing = false;
    while (dirent *entry = ::readdir(fds)) {
        char target[4096];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n <= 0 || n >= ssize_t(sizeof target))
            continue;
        const QByteArray name(target, int(n));
        if (name == open) {
            viewing = true;
        } else if (name.startsWith("socket:[") && name.endsWith(']')) {
            const auto it = listening.find(name.mid(8, name.size() - 9));
            if (it != listening.end())
                pipe = QFile::decodeName(it->second);
        }
    }
    ::closedir(fds);
    return viewing ? pipe : QString();
}

} // namespace

OfficeInstance::OfficeInstance(const QString &folder) : m_folder(QDir(folder).absolutePath()) {}

OfficeInstance::~OfficeInstance()
{
    end();
}

void OfficeInstance::setIdleLimit(int milliseconds)
{
    g_idleLimitMs.store(milliseconds);
}

int OfficeInstance::idleLimit()
{
    return g_idleLimitMs.load();
}

bool OfficeInstance::isRunning()
{
    if (!m_office)
        return false;
    if (m_office->state() != QProcess::NotRunning && !m_office->waitForFinished(0))
        return true;
    // It ended by itself.
    m_office.reset();
    removePipes();
    return false;
}

qint64 OfficeInstance::processId()
{
    return isRunning() ? m_office->processId() : 0;
}

int OfficeInstance::idleRemaining()
{
    if (!isRunning())
        return -1;
    return int(std::clamp<qint64>(idleLimit() - m_lastUse.elapsed(), 0, idleLimit()));
}

void OfficeInstance::end()
{
    if (!m_office)
        return;
    officeprocess::endGroup(*m_office);
    m_office.reset();
    removePipes();
}

void OfficeInstance::removePipes()
{
    // A killed office leaves its pipe behind in the shared temporary folder.
    officeprofile::removeOwnSocket(m_pipe);
    if (!m_profile.isEmpty())
        officeprofile::removeOwnSocket(officeprofile::pipePath(m_profile));
    m_pipe.clear();
}

bool OfficeInstance::takeFreshName()
{
    if (m_profile.isEmpty()) {
        m_profile = officeprofile::create(m_folder);
        return !m_profile.isEmpty();
    }
    const QString renamed = officeprofile::renamed(m_profile);
    if (!renamed.isEmpty()) {
        m_profile = renamed;
        return true;
    }
    // A profile that cannot be renamed is left; a new one costs LibreOffice
    // a few seconds once.
    m_profile = officeprofile::create(m_folder);
    return !m_profile.isEmpty();
}

QString OfficeInstance::blankDocument() const
{
    return QDir(m_folder).filePath(QStringLiteral("blank.txt"));
}

bool OfficeInstance::start(const QString &binary)
{
    // What the office keeps open: an empty text file of its own.
    const QString blank = blankDocument();
    QFile file(blank);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.close();
    if (!takeFreshName())
        return false;
    m_office = std::make_unique<QProcess>();
    officeprocess::prepare(*m_office, binary,
                           officeprocess::commonArguments() + QStringList{QStringLiteral("--view"), blank},
                           m_profile, m_folder);
    m_office->start();
    if (!m_office->waitForStarted(kStartWaitMs)) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "OfficeInstance: cannot start" << binary << m_office->errorString();
        m_office.reset();
        return false;
    }
    m_lastUse.start();
    return true;
}

OfficeInstance::Ready OfficeInstance::ensureReady(const QString &binary, const QDeadlineTimer &deadline,
                                                  const std::function<bool()> &cancelled)
{
    for (int starts = 0;;) {
        if (!isRunning()) {
            if (++starts > kStarts || !start(binary))
                return Ready::No;
        }
        if (!m_pipe.isEmpty())
            return Ready::Yes;
        // A conversion started before the office listens could become an
        // office of its own instead of being handed over; one handed over
        // before the office shows its document would end the office.
        while ((m_pipe = officePipeOf(m_office->processId(), blankDocument())).isEmpty()) {
            if (m_office->waitForFinished(kReadyPollMs)) {
                // Ended while starting: after making a fresh profile it asks
                // to be started again.
                m_office.reset();
                removePipes();
                break;
            }
            if (cancelled && cancelled())
                return Ready::Cancelled;
            if (deadline.hasExpired()) {
                end();
                return Ready::TimedOut;
            }
        }
        if (!m_pipe.isEmpty())
            return Ready::Yes;
    }
}

OfficeConverter::Result OfficeInstance::convert(const QString &document, const QString &outputFolder,
                                                const std::function<bool()> &cancelled, QString *pdfPath)
{
    using Result = OfficeConverter::Result;
    const QString program = OfficeConverter::program();
    if (program.isEmpty())
        return Result::NoConverter;
    const QString binary = officeprocess::binaryFor(program);
    const bool keep = officeprocess::isOfficeBinary(binary);
    const QDeadlineTimer deadline(OfficeConverter::timeLimit());
    bool handed = false;
    if (keep && isRunning()) {
        switch (ensureReady(binary, deadline, cancelled)) {
        case Ready::Cancelled:
            return Result::Cancelled;
        case Ready::TimedOut:
            return Result::TimedOut;
        case Ready::Yes:
            handed = true;
            break;
        case Ready::No:
            // Without a kept office the conversion runs by itself.
            break;
        }
    }
    // Handed over, it goes through the pipe the kept office holds. By
    // itself, it owns the profile's pipe: each start under a new name.
    const auto profileForStart = [this, handed] { return handed || takeFreshName() ? m_profile : QString(); };
    const Result result =
        officeprocess::convert(binary, document, outputFolder, profileForStart, deadline, cancelled, pdfPath);
    // The kept office may hang on that document, or is still busy with it.
    if (result == Result::Cancelled || result == Result::TimedOut) {
        end();
        if (!handed)
            removePipes();
        return result;
    }
    if (!handed)
        removePipes();
    // Without a kept office this conversion ran by itself, as fast as a first
    // one can; the office kept from now on starts while the document shows.
    if (keep && !isRunning())
        start(binary);
    m_lastUse.restart();
    return result;
}

} // namespace preview
