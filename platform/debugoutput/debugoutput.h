#pragma once
// Stands in for the debugger output channel (OutputDebugStringA) and for the
// console window of the stack's log printer. Both are places a user never
// sees, so here they are the logging categories velto.debug and velto.stack,
// off unless QT_LOGGING_RULES turns them on: started from a terminal, the
// program says nothing there. The program's warnings and errors do not go
// through these categories; they stay on standard error.
//
// Turning both on: QT_LOGGING_RULES="velto.debug.debug=true;velto.stack.debug=true"
// (a rule's last ".debug" names the message type, so "velto.debug=true"
// would name a category "velto"; "velto.*=true" turns on both).

#include <QLoggingCategory>

// The program's debug lines ("dovra log: ..." and the callbacks' diagnostics).
Q_DECLARE_LOGGING_CATEGORY(veltoDebug)
// The stack's log printer: its lines, its tracer and its console banners.
Q_DECLARE_LOGGING_CATEGORY(veltoStack)

namespace debugoutput
{

// Writes a text formatted with the C rules as one velto.debug message, when
// that category is on for debug. The message ends its own line, so one line
// break at the end of the text is dropped; the text is otherwise unchanged.
void print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The log level the program hands the stack at start: every line (0) when
// velto.stack is on for debug, otherwise the level at which the stack makes
// no printer at all and stays silent (6).
int stackLogLevel();

} // namespace debugoutput
