#include "baseutility/logprinter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "platform_dependence/posix/mos.h"
#include "runtime/mplatform.h"

const char *const kUpnpLogBanner = "[Tamsen_8081_Halvix_Stack_1.0.0.11]";
const char *const kUpnpTimerLogBanner = "[Tamsen_8081_Halvix_Stack_1.0.0.10]";

namespace
{

std::atomic<LogPrinterDelegate *> g_printer{nullptr};
// Creation and release happen on the thread that starts and tears down the
// stack; the mutex only keeps the count and the pointer consistent.
std::mutex g_printerMutex;
int32_t g_printerRefs = 0;
// Every line is printed under a shared hold of this lock and the printer is
// deleted only under an exclusive one: the timer thread may be half-way
// through a line when the stack is torn down on another thread.
std::shared_mutex g_printerUse;

// The printer for the length of one line, or null when there is none.
class PrinterLease
{
public:
    PrinterLease() : hold_(g_printerUse), printer_(g_printer.load()) {}
    LogPrinterDelegate *get() const { return printer_; }

private:
    std::shared_lock<std::shared_mutex> hold_;
    LogPrinterDelegate *printer_;
};
std::atomic<int32_t> g_logLevel{-1};

// Formats into a heap buffer of kLogPrintBufferSize bytes (too large for the
// stacks of the stack's threads) and hands the text to the printer's output.
// Text past the buffer is cut.
void FormatAndOutput(LogPrinterDelegate *printer, const char *format, va_list args)
{
    if (format == nullptr)
        return;
    char *buffer = new (std::nothrow) char[kLogPrintBufferSize];
    if (buffer == nullptr)
        return;
    MVsnprintf(buffer, kLogPrintBufferSize, format, args);
    buffer[kLogPrintBufferSize - 1] = '\0';
    printer->Output(buffer);
    delete[] buffer;
}

void WriteTo(FILE *stream, const char *text)
{
    if (text == nullptr)
        return;
    std::fputs(text, stream);
    std::fflush(stream);
}

// The site's function name as "Class::Method", kept on the caller's stack.
struct SiteName {
    explicit SiteName(const char *pretty) { UpnpLogFunctionName(pretty, text, sizeof(text)); }
    char text[256];
};

} // namespace

void LogPrinterDelegate::PrintString(const char *text)
{
    Output(text);
}

LogPrinterDelegate::~LogPrinterDelegate() = default;

void CNullLogPrinter::Print(const char *, ...) {}
void CNullLogPrinter::Output(const char *) {}

CWin32ConsolePrinter::CWin32ConsolePrinter()
{
    Output("=========>begin win32 Console!\n");
}
CWin32ConsolePrinter::~CWin32ConsolePrinter()
{
    Output("=========>end win32 Console!\n");
}
void CWin32ConsolePrinter::Print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatAndOutput(this, format, args);
    va_end(args);
}
void CWin32ConsolePrinter::Output(const char *text)
{
    WriteTo(stdout, text);
}

CStdOutLogPrinter::CStdOutLogPrinter()
{
    Output("=========>begin Loging!\n");
}
CStdOutLogPrinter::~CStdOutLogPrinter()
{
    Output("=========>end Loging!\n");
}
void CStdOutLogPrinter::Print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatAndOutput(this, format, args);
    va_end(args);
}
void CStdOutLogPrinter::Output(const char *text)
{
    WriteTo(stdout, text);
}

CVCTraceOut::CVCTraceOut()
{
    Output("=========>begin win32 Console!\n");
}
CVCTraceOut::~CVCTraceOut()
{
    Output("=========>end win32 Console!\n");
}
void CVCTraceOut::Print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatAndOutput(this, format, args);
    va_end(args);
}
void CVCTraceOut::Output(const char *text)
{
    WriteTo(stderr, text);
}

LogPrinterDelegate *CreateLogPrinter(int32_t kind)
{
    std::lock_guard<std::mutex> guard(g_printerMutex);
    LogPrinterDelegate *printer = g_printer.load();
    if (printer == nullptr) {
        switch (kind) {
        case LOG_PRINTER_NULL:
        case LOG_PRINTER_NULL_ALT:
            printer = new (std::nothrow) CNullLogPrinter();
            break;
        case LOG_PRINTER_CONSOLE:
            printer = new (std::nothrow) CWin32ConsolePrinter();
            break;
        case LOG_PRINTER_STDOUT:
            printer = new (std::nothrow) CStdOutLogPrinter();
            break;
        case LOG_PRINTER_DEBUGGER:
            printer = new (std::nothrow) CVCTraceOut();
            break;
        default:
            break;
        }
        g_printer.store(printer);
    }
    if (printer != nullptr)
        ++g_printerRefs;
    return printer;
}

void ReleaseLogPrinter()
{
    LogPrinterDelegate *doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_printerMutex);
        --g_printerRefs;
        if (g_printerRefs < 1) {
            g_printerRefs = 0;
            doomed = g_printer.exchange(nullptr);
        }
    }
    if (doomed != nullptr) {
        std::unique_lock<std::shared_mutex> drain(g_printerUse);
        delete doomed;
    }
}

LogPrinterDelegate *GetLogPrinter()
{
    return g_printer.load();
}

int32_t GetLogLevel()
{
    return g_logLevel.load();
}

void SetLogLevel(int32_t level)
{
    g_logLevel.store(level);
}

AutoInitMyLoger::AutoInitMyLoger(int32_t kind, int32_t level)
{
    CreateLogPrinter(kind);
    SetLogLevel(level);
}

AutoInitMyLoger::~AutoInitMyLoger()
{
    ReleaseLogPrinter();
}

CFuncTracer::CFuncTracer(const char *function, int32_t line, const char *file)
    : function_(nullptr), file_(nullptr), line_(0), start_(0)
{
    PrinterLease lease;
    LogPrinterDelegate *printer = lease.get();
    if (printer == nullptr || GetLogLevel() > LOG_LOG_DEBUG)
        return;
    function_ = function != nullptr ? function : "";
    file_ = file != nullptr ? file : "";
    line_ = line;
    start_ = MGetTickCount();
    SiteName name(function_);
    printer->Print("[%lu]%sEnter***file[%s],line[%d],func[%s]\n", static_cast<unsigned long>(start_),
                   kUpnpTimerLogBanner, file_, line_, name.text);
}

CFuncTracer::~CFuncTracer()
{
    PrinterLease lease;
    LogPrinterDelegate *printer = lease.get();
    if (printer == nullptr || GetLogLevel() > LOG_LOG_DEBUG)
        return;
    const uint32_t now = MGetTickCount();
    SiteName name(function_ != nullptr ? function_ : "");
    printer->Print("[%lu]%sLeave***file[%s],line[%d],func[%s], (Time=%dms)\n",
                   static_cast<unsigned long>(now), kUpnpTimerLogBanner, file_ != nullptr ? file_ : "", line_,
                   name.text, static_cast<int>(now - start_));
}

void MDebugTrace(const char *, ...) {}

bool UpnpLogEnabled(int32_t level)
{
    return GetLogPrinter() != nullptr && GetLogLevel() <= level;
}

void UpnpLogFunctionName(const char *pretty, char *out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return;
    out[0] = '\0';
    if (pretty == nullptr)
        return;
    // "virtual int32_t UThreadTask::Start(UTaskManager*, void*, uint32_t)":
    // the name ends at the parameter list and starts after the last blank
    // outside template brackets before it.
    const char *end = std::strchr(pretty, '(');
    if (end == nullptr)
        end = pretty + std::strlen(pretty);
    const char *begin = pretty;
    int depth = 0;
    for (const char *p = end; p > pretty; --p) {
        const char c = p[-1];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            begin = p;
            break;
        }
    }
    while (*begin == '*' || *begin == '&')
        ++begin;
    // Classes in anonymous namespaces would carry a "{anonymous}::" prefix
    // that says nothing in a log line.
    static const char kAnonymous[] = "{anonymous}::";
    size_t written = 0;
    for (const char *p = begin; p < end && written + 1 < outSize;) {
        if (static_cast<size_t>(end - p) >= sizeof(kAnonymous) - 1 &&
            std::memcmp(p, kAnonymous, sizeof(kAnonymous) - 1) == 0) {
            p += sizeof(kAnonymous) - 1;
            continue;
        }
        out[written++] = *p++;
    }
    out[written] = '\0';
}

namespace
{

const char *TagOf(int32_t level)
{
    switch (level) {
    case LOG_LOG_INFO:
        return "[Info] ";
    case LOG_LOG_WARNING:
        return "[Warning] ";
    case LOG_LOG_DEBUG:
        return "[Debug] ";
    case LOG_LOG_ERROR:
        return "[Error] ";
    case LOG_LOG_FATAL:
        return "[Fatal] ";
    case LOG_LOG_SSDP_EX:
        return "[SSDP]";
    default:
        return "";
    }
}

// Prints the head of a line; false when no printer is there any more.
bool PrintHead(LogPrinterDelegate *printer, const char *banner, int32_t level, const char *file,
               const char *function, int32_t line)
{
    if (printer == nullptr)
        return false;
    const unsigned long tick = MGetTickCount();
    const unsigned long thread = static_cast<unsigned long>(MGetCurrentThreadId());
    SiteName name(function);
    if (level == LOG_LOG_SSDP_EX) {
        printer->Print("%s%s[%lu][tid:%lu] %s:%d<%s>: ", banner, TagOf(level), tick, thread, file, line,
                       name.text);
    } else {
        printer->Print("[%lu]%s%s %s\\%s(%d)thread(%ld): ", tick, banner, TagOf(level), file, name.text, line,
                       static_cast<long>(thread));
    }
    return true;
}

} // namespace

void UpnpLogText(const char *banner, int32_t level, const char *file, const char *function, int32_t line,
                 const char *text)
{
    if (!UpnpLogEnabled(level))
        return;
    if (text == nullptr)
        text = "";
    PrinterLease lease;
    LogPrinterDelegate *printer = lease.get();
    if (printer == nullptr)
        return;
    if (level != LOG_LOG_SSDP_EX) {
        SiteName name(function);
        printer->Print("[%lu]%s%s %s\\%s(%d)thread(%ld): %s\n", static_cast<unsigned long>(MGetTickCount()),
                       banner, TagOf(level), file, name.text, line, static_cast<long>(MGetCurrentThreadId()),
                       text);
        return;
    }
    if (!PrintHead(printer, banner, level, file, function, line))
        return;
    printer->Print("%s", text);
    printer->Print("\n");
}

void UpnpLogFormat(const char *banner, int32_t level, const char *file, const char *function, int32_t line,
                   const char *format, ...)
{
    if (!UpnpLogEnabled(level))
        return;
    PrinterLease lease;
    LogPrinterDelegate *printer = lease.get();
    if (!PrintHead(printer, banner, level, file, function, line))
        return;
    {
        // The variadic Print cannot take the site's va_list, so the message is
        // formatted here, into the same bounded buffer size, and output as text.
        char *buffer = new (std::nothrow) char[kLogPrintBufferSize];
        if (buffer != nullptr) {
            va_list args;
            va_start(args, format);
            MVsnprintf(buffer, kLogPrintBufferSize, format != nullptr ? format : "", args);
            va_end(args);
            buffer[kLogPrintBufferSize - 1] = '\0';
            printer->PrintString(buffer);
            delete[] buffer;
        }
    }
    printer->Print("\n");
}
