// Linked into the sanitizer builds of the programs that end their Qt
// application before they exit (tests/support/apptestmain.cpp and the
// program's own main in the exit driver).
#if defined(__SANITIZE_ADDRESS__)
// The leak scan runs at the process's end, after the application has gone
// and with it the modules that Qt and the GL driver loaded and closed again
// (platform and image plug-ins, the software GL driver). What those still
// held would be reported from an "<unknown module>", past every suppression
// by name: in sanitizer builds a closed module stays mapped, so that the
// scan can name it.
extern "C" int dlclose(void *)
{
    return 0;
}
#endif
