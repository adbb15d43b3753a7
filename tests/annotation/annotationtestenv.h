#pragma once
// Shared set-up of the annotation suites: the shell's test application with
// private folders, a private temporary folder (the canvas writes its pushes
// under it), the English string table and the tool settings at their start.

#include "shelltestenv.h"
#include "toolsettings.h"
#include "uistringtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QObject>

#include <vector>

namespace annotationtest
{

inline QString tempRoot()
{
    return shelltest::scratch().path() + QStringLiteral("/tmp");
}

inline void setUp()
{
    static bool done = false;
    if (!done) {
        done = true;
        QDir().mkpath(tempRoot());
        qputenv("TMPDIR", QFile::encodeName(tempRoot()));
        shelltest::app();
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    resetToolSettings();
}

// Stands in for the canvas: records the custom event types posted to it.
class EventRecorder : public QObject
{
public:
    std::vector<int> types;

protected:
    void customEvent(QEvent *event) override { types.push_back(static_cast<int>(event->type())); }
};

inline void drainPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace annotationtest
