# Build switches shared by every configuration that scripts/ and .ci/run use.

option(VELTO_BUILD_APP   "Build the program and its Qt Widgets parts" ON)
option(VELTO_BUILD_TESTS "Build the GoogleTest suites" ON)
option(VELTO_BUILD_BENCH "Build the benchmarks under bench/" ON)
option(VELTO_FUZZ        "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
set(VELTO_FUZZ_PERCENT 100 CACHE STRING "Share of each fuzz target's run time, in percent")
option(VELTO_WERROR      "Treat warnings in our code as errors" OFF)
# Renderers whose UDN carries this fragment are the maker's projectors; any
# other device is ignored. One value for the stack (its control point accepts
# only UUIDs that begin with it) and the program (its device filter looks for
# it case-sensitively, hence lower case).
set(VELTO_DEVICE_UDN_FRAGMENT "7a3c91e2-5b4d-4f86-a1c3" CACHE STRING
    "UDN fragment (8-4-4-4 lower-case hex) of the projectors the program accepts")
string(REPEAT "[0-9a-f]" 4 _velto_hex4)
if(NOT VELTO_DEVICE_UDN_FRAGMENT MATCHES "^${_velto_hex4}${_velto_hex4}-${_velto_hex4}-${_velto_hex4}-${_velto_hex4}$")
  message(FATAL_ERROR "VELTO_DEVICE_UDN_FRAGMENT must be 8-4-4-4 lower-case hexadecimal digits")
endif()
# The maker's web address that the embedded media server's description gives
# as manufacturerURL and modelURL when the host names none.
set(VELTO_MAKER_URL "http://www.example.com/" CACHE STRING
    "Maker's web address in the embedded media server's description")
set(VELTO_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan) or 'thread'")

# How much debug information the builds with it carry: "full" (-g), or
# "lines" (-g1: functions and line tables, enough for every stack a test,
# gdb or a sanitizer prints, for a quarter less compile time and a
# fraction of the link time). scripts/build.sh builds with "lines".
set(VELTO_DEBUG_INFO full CACHE STRING "Debug information: full or lines")
set_property(CACHE VELTO_DEBUG_INFO PROPERTY STRINGS full lines)
if(VELTO_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
elseif(NOT VELTO_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VELTO_DEBUG_INFO must be 'full' or 'lines'")
endif()

# lld links the two hundred test programs several times faster than the
# default linker (scripts/install-deps.sh installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VELTO_HAVE_LLD)
if(VELTO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
if(VELTO_WERROR)
  add_compile_options(-Werror)
endif()

if(VELTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VELTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELTO_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(VELTO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELTO_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  # Instrument every library for coverage; only the fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # The usual mark of a fuzz build: code relaxes checks that only stop the
  # fuzzer (a PNG chunk's CRC) under it, never in a build that ships.
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  add_link_options(-fsanitize=address,undefined)
endif()

# Shared objects never link the sanitizer runtime (the executable that loads
# them brings it), so an undefined-symbol check only holds in plain builds.
if(VELTO_SANITIZE STREQUAL "" AND NOT VELTO_FUZZ)
  set(VELTO_LINK_NO_UNDEFINED -Wl,--no-undefined)
else()
  set(VELTO_LINK_NO_UNDEFINED "")
endif()
