#include "debugoutput.h"

#include <QByteArray>
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QString>

#include <cstdarg>
#include <cstdio>

// Debug and info are off unless a rule turns them on; warnings pass.
Q_LOGGING_CATEGORY(veltoDebug, "velto.debug", QtWarningMsg)
Q_LOGGING_CATEGORY(veltoStack, "velto.stack", QtWarningMsg)

namespace debugoutput
{

namespace
{

// The levels of the stack's start parameters: below 6 logs from that level
// on, 6 and above creates no printer.
constexpr int kStackEveryLine = 0;
constexpr int kStackSilent = 6;

} // namespace

void print(const char *format, ...)
{
    if (!veltoDebug().isDebugEnabled() || format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    QByteArray text(length + 1, Qt::Uninitialized);
    std::vsnprintf(text.data(), size_t(text.size()), format, args);
    va_end(args);
    text.chop(1);
    if (text.endsWith('\n'))
        text.chop(1);
    qCDebug(veltoDebug).noquote() << QString::fromUtf8(text);
}

int stackLogLevel()
{
    return veltoStack().isDebugEnabled() ? kStackEveryLine : kStackSilent;
}

} // namespace debugoutput
