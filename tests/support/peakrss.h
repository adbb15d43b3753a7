// Peak resident memory of the test's own process, to show that a step did
// not allocate (and touch) more than it should. The peak is reset through
// /proc/self/clear_refs when the watch starts and read from VmHWM; pages freed
// before the reading still count, so a large allocation cannot hide.
#pragma once

#include <QByteArray>
#include <QFile>

namespace velto::test
{

class PeakRssWatch
{
public:
    PeakRssWatch()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush())
            m_startKb = PeakKb();
    }
    // False when the kernel did not let the peak be reset.
    bool valid() const { return m_startKb >= 0; }
    // How far the peak rose above the resident memory at the start.
    qint64 growthMb() const { return (PeakKb() - m_startKb) / 1024; }

private:
    static qint64 PeakKb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    qint64 m_startKb = -1;
};

} // namespace velto::test
