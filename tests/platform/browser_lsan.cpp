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
//
// The leak scan does not follow the blocks of thread-local storage that
// modules loaded at run time get (their pointers are reached through the
// threads' own tables anyway): the sanitizer's runtime guesses a block's
// bounds from the bytes before it, and when a block starts 16 bytes into a
// page it reads garbage there and its scan crashes ("Tracer caught signal
// 11", about one run in forty of a program that ran the engine).
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:intercept_tls_get_addr=0";
}
