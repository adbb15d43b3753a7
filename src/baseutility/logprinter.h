// The stack's diagnostic log: one process-wide printer, a process-wide level
// and the log sites that print through them.
//
// A line of level L is printed when a printer exists and the level is at most
// L. No printer exists until the host starts the stack (AutoInitMyLoger), so
// everything logged while the library is merely loaded goes nowhere. The
// printer and the level are read without a lock; a site tests the level
// before it formats anything.
//
// Use the macros at the bottom; they fill in the source file, the
// "Class::Method" of the enclosing function and the line.
#ifndef BASEUTILITY_LOGPRINTER_H
#define BASEUTILITY_LOGPRINTER_H

#include <cstddef>
#include <cstdint>

enum : int32_t {
    LOG_LOG_INFO = 1,
    LOG_LOG_WARNING = 2,
    LOG_LOG_DEBUG = 3,
    LOG_LOG_ERROR = 4,
    LOG_LOG_FATAL = 5,
    LOG_LOG_SSDP_EX = 7,
};

// Printer kinds for CreateLogPrinter.
enum : int32_t {
    LOG_PRINTER_NULL = 0,
    LOG_PRINTER_CONSOLE = 1, // standard output
    LOG_PRINTER_STDOUT = 3,  // standard output
    LOG_PRINTER_NULL_ALT = 4,
    LOG_PRINTER_DEBUGGER = 5, // standard error
};

// Banners printed in every line: the stack's own, and the older one that the
// timer library and the function tracer still carry.
extern const char *const kUpnpLogBanner;
extern const char *const kUpnpTimerLogBanner;

// Size of the buffer one Print formats into (terminator included); text
// beyond it is cut.
constexpr size_t kLogPrintBufferSize = 51200;

class LogPrinterDelegate
{
public:
    // Formats with the C rules into a 51,200-byte buffer, then outputs.
    virtual void Print(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Outputs the text unchanged ('%' is an ordinary character).
    virtual void PrintString(const char *text);
    virtual void Output(const char *text) = 0;
    virtual ~LogPrinterDelegate();
};

// Kinds 0 and 4: prints nothing.
class CNullLogPrinter : public LogPrinterDelegate
{
public:
    void Print(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void Output(const char *text) override;
};

// Kind 1: the console printer. There is no console window to open here: it
// writes to standard output, announcing its start and end.
class CWin32ConsolePrinter : public LogPrinterDelegate
{
public:
    CWin32ConsolePrinter();
    ~CWin32ConsolePrinter() override;
    void Print(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void Output(const char *text) override;
};

// Kind 3: standard output.
class CStdOutLogPrinter : public LogPrinterDelegate
{
public:
    CStdOutLogPrinter();
    ~CStdOutLogPrinter() override;
    void Print(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void Output(const char *text) override;
};

// Kind 5: the debugger output, which is standard error here.
class CVCTraceOut : public LogPrinterDelegate
{
public:
    CVCTraceOut();
    ~CVCTraceOut() override;
    void Print(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void Output(const char *text) override;
};

// Creates the printer of the kind when none exists (other kinds create
// nothing); adds a reference when a printer exists afterwards. Returns the
// printer or null. A printer of another kind stays as it is.
LogPrinterDelegate *CreateLogPrinter(int32_t kind);
// Drops a reference; deletes the printer when the count falls below 1.
void ReleaseLogPrinter();
LogPrinterDelegate *GetLogPrinter();

int32_t GetLogLevel();
void SetLogLevel(int32_t level);

// Creates the printer and sets the level; the destructor releases the printer.
class AutoInitMyLoger
{
public:
    AutoInitMyLoger(int32_t kind, int32_t level);
    virtual ~AutoInitMyLoger();

    AutoInitMyLoger(const AutoInitMyLoger &) = delete;
    AutoInitMyLoger &operator=(const AutoInitMyLoger &) = delete;
};

// Scope tracer: an enter line at construction and a leave line with the
// elapsed milliseconds at destruction, both at debug level.
class CFuncTracer
{
public:
    CFuncTracer(const char *function, int32_t line, const char *file);
    ~CFuncTracer();

    CFuncTracer(const CFuncTracer &) = delete;
    CFuncTracer &operator=(const CFuncTracer &) = delete;

private:
    const char *function_;
    const char *file_;
    int32_t line_;
    uint32_t start_;
};

// Trace hook of the socket layer; prints nothing.
void MDebugTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// True when a line of this level would be printed now.
bool UpnpLogEnabled(int32_t level);

// Writes "Class::Method" of a __PRETTY_FUNCTION__ text into out (cut to fit).
void UpnpLogFunctionName(const char *prettyFunction, char *out, size_t outSize);

// Log site bodies; use the macros below. The text form prints the message as
// it is, the format form formats it with its arguments.
void UpnpLogText(const char *banner, int32_t level, const char *file, const char *function, int32_t line,
                 const char *text);
void UpnpLogFormat(const char *banner, int32_t level, const char *file, const char *function, int32_t line,
                   const char *format, ...) __attribute__((format(printf, 6, 7)));

#define UPNP_LOG_WITH_BANNER(banner, level, message, ...)                                                    \
    do {                                                                                                     \
        if (UpnpLogEnabled(level)) {                                                                         \
            __VA_OPT__(if (false))                                                                           \
            UpnpLogText((banner), (level), __FILE__, __PRETTY_FUNCTION__, __LINE__, (message));              \
            __VA_OPT__(else UpnpLogFormat((banner), (level), __FILE__, __PRETTY_FUNCTION__, __LINE__,        \
                                          message, __VA_ARGS__);)                                            \
        }                                                                                                    \
    } while (0)

#define UPNP_LOG(level, ...) UPNP_LOG_WITH_BANNER(kUpnpLogBanner, level, __VA_ARGS__)
#define UPNP_LOG_INFO(...) UPNP_LOG(LOG_LOG_INFO, __VA_ARGS__)
#define UPNP_LOG_WARNING(...) UPNP_LOG(LOG_LOG_WARNING, __VA_ARGS__)
#define UPNP_LOG_DEBUG(...) UPNP_LOG(LOG_LOG_DEBUG, __VA_ARGS__)
#define UPNP_LOG_ERROR(...) UPNP_LOG(LOG_LOG_ERROR, __VA_ARGS__)
#define UPNP_LOG_FATAL(...) UPNP_LOG(LOG_LOG_FATAL, __VA_ARGS__)
#define UPNP_LOG_SSDP(...) UPNP_LOG(LOG_LOG_SSDP_EX, __VA_ARGS__)

#define UPNP_TRACER_CONCAT2(a, b) a##b
#define UPNP_TRACER_CONCAT(a, b) UPNP_TRACER_CONCAT2(a, b)
#define UPNP_FUNC_TRACER()                                                                                   \
    CFuncTracer UPNP_TRACER_CONCAT(upnpFuncTracer_, __LINE__)(__PRETTY_FUNCTION__, __LINE__, __FILE__)

#endif // BASEUTILITY_LOGPRINTER_H
