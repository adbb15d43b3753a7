// The web engine keeps its process-wide state (profiles, the network
// service, font caches) until the process ends; leak checking in sanitizer
// builds must not blame the browser tests for the engine's own allocations
// (nor for fontconfig's, D-Bus's and the X extension library's, as in
// tests/app/lsan_suppressions.cpp).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libXext.so\n";
}

// The engine's own teardown of a page (inside libQt6WebEngineCore, built
// without the sanitizer) frees an object through a base of another size,
// which the sanitizer reports as a new/delete size mismatch whenever a page
// goes. That check alone is off in the programs that run the engine; every
// other report of the sanitizers, ours included, still stops the test.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
