// The web engine keeps its process-wide state (profiles, the network
// service, font caches) until the process ends; leak checking in sanitizer
// builds must not blame the browser tests for the engine's own allocations.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
