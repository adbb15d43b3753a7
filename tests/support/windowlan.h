#pragma once
// What the suites that drive the whole main window in the test LAN share:
// the peers' device names, outside tools, file digests, finding a library
// tile or a projector's row, and binding a projector through its row.

#include "basedevicemanager.h"
#include "basemediaitem.h"
#include "deviceitem.h"
#include "mediagridview.h"
#include "setting.h"

#include "filedigest.h"
#include "projectorsim.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace windowlan
{

using velto::test::ProjectorUdn;
inline std::string Udn(int host)
{
    return ProjectorUdn(host);
}

// Runs an outside tool to its end; true when it exits with 0.
inline bool run(const QString &program, const QStringList &args, int waitMs = 120000)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(waitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

using velto::test::Md5Of;

inline BaseMediaItem *itemOf(MediaGridView *grid, const QString &path)
{
    for (int i = 0; i < grid->count(); ++i)
        if (BaseMediaItem *item = grid->mediaItem(i); item && item->mediaInfo()->path() == path)
            return item;
    return nullptr;
}

inline CDeviceItem *rowOf(Setting *panel, const std::string &udn)
{
    for (int i = 0; i < panel->listWidget->count(); ++i) {
        auto *row = dynamic_cast<CDeviceItem *>(panel->listWidget->item(i));
        if (row && row->device() && row->device()->udn() == QString::fromStdString(udn))
            return row;
    }
    return nullptr;
}

// Opens the projector panel on its list and clicks the projector's row once
// it is listed, as a user binds one; false when it is never listed. The
// caller waits for what binding must bring and hides the panel.
inline bool clickProjectorRow(Setting *panel, const std::string &udn, int waitMs)
{
    if (!QTest::qWaitFor([&] { return rowOf(panel, udn) != nullptr; }, waitMs))
        return false;
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel))
        return false;
    panel->onTab0(true);
    QTest::mouseClick(panel->listWidget->viewport(), Qt::LeftButton, {},
                      panel->listWidget->visualItemRect(rowOf(panel, udn)).center());
    return true;
}

// Counts the opens of each file in a folder: a capture is opened once when
// it is written and hashed; a further open is the file server answering a
// fetch.
class FolderOpens
{
public:
    explicit FolderOpens(const QString &folder) : prefix(folder)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~FolderOpens()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int opens(const QString &path)
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                auto *e = reinterpret_cast<inotify_event *>(buffer + at);
                if (e->len)
                    ++counts[prefix + QString::fromUtf8(e->name)];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return counts[path];
    }

private:
    int fd = -1;
    QString prefix;
    std::map<QString, int> counts;
};

} // namespace windowlan
