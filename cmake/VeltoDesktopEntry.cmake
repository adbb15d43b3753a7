# Run by `cmake --install`: writes the desktop entry with the program's path
# under the prefix given at install time (not the one of the configure step),
# so that the desktop's menu starts the installed program whatever --prefix
# said. Expects VELTO_DESKTOP_TEMPLATE and VELTO_DESKTOP_PROGRAM (relative to
# the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${VELTO_DESKTOP_PROGRAM}")
# Exec is quoted, so a prefix with blanks works; inside the quotes a
# backslash, quote, backquote or dollar is escaped, and the file's own string
# escapes double every backslash again. A percent sign is a field code unless
# doubled.
set(quoted "${program}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(VELTO_DESKTOP_EXEC "\"${quoted}\"")
set(tryexec "${program}")
string(REPLACE "\\" "\\\\" tryexec "${tryexec}")
set(VELTO_DESKTOP_TRYEXEC "${tryexec}")
set(out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/velto.desktop")
message(STATUS "Installing: ${out}")
configure_file("${VELTO_DESKTOP_TEMPLATE}" "${out}" @ONLY)
