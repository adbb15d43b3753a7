// fontconfig keeps its configuration until the process ends, and the X11
// platform's D-Bus connection is never torn down; leak checking in sanitizer
// builds must not blame the tests for either.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
