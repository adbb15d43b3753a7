// fontconfig keeps its configuration until the process ends, the X11
// platform's D-Bus connection is never torn down, and the X extension
// library keeps a record per display until the display closes, which Qt
// leaves to the process's end; leak checking in sanitizer builds must not
// blame the tests for any of them.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libXext.so\n";
}
