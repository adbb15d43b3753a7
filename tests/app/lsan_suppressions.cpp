// fontconfig keeps its configuration until the process ends, the X11
// platform's D-Bus connection is never torn down, and the X extension
// library keeps a record per display until the display closes, which Qt
// leaves to the process's end; the web engine, which any of the program's
// pages may start, and the software GL driver keep what they made once the
// application has ended them. Leak checking in sanitizer builds must not
// blame the tests for any of them.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libXext.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n";
}
