// Qt is not built for the thread checker: the locks and waits inside it (its
// futex mutexes, QThread::wait on a thread that has already finished) are
// invisible to it, so what Qt does with its own objects around them shows as
// races. Our code's own hand-overs use locks the checker sees.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n";
}
