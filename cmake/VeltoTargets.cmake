# Small helpers so that each folder declares its tests, benchmarks and fuzz
# targets in one line each.

function(velto_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# The Qt headers that most of the program's and its suites' translation
# units include. Reading them takes a good part of each unit's compile time;
# precompiled, a target reads them once. Any header named here must stay
# harmless to a unit that never asked for it.
set(VELTO_QT_PRECOMPILED
  <QApplication> <QByteArray> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QEvent> <QFile> <QFont> <QFrame>
  <QHash> <QHostAddress> <QIcon> <QImage> <QLabel> <QList> <QMap> <QNetworkAccessManager> <QNetworkReply>
  <QObject> <QPainter> <QPixmap> <QPointer> <QPushButton> <QRect> <QSize> <QString> <QStringList>
  <QTemporaryDir> <QTimer> <QTransform> <QUrl> <QVariant> <QWidget>)

# velto_precompile_qt(TARGET [HEADER ...]): the target's C++ units start from
# those headers and the ones given, precompiled once for the target.
function(velto_precompile_qt target)
  set(headers)
  foreach(header IN LISTS VELTO_QT_PRECOMPILED ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# velto_reuse_suite_headers(TARGET SOURCE ...): a suite that links the
# program's shell or its browser starts from the precompiled headers of
# tests/support/apptestmain.cpp, whose flags are those of every such suite.
# A source that includes nothing (a sanitizer's suppression list) would only
# pay for loading them.
function(velto_reuse_suite_headers target)
  target_precompile_headers(${target} REUSE_FROM velto_apptestmain)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include" LIMIT_COUNT 1)
      if(NOT includes)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# Sanitizer builds of programs that end their application before they exit:
# closed modules stay mapped (tests/support/keepmodules.cpp), and the
# program's dlclose is the one the libraries call.
function(velto_keep_modules target)
  if(VELTO_SANITIZE STREQUAL "address")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/keepmodules.cpp)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/keepmodules.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
endfunction()

# A test that takes two of ctest's slots starts only when two are free at
# once, which, while one-slot tests are left, is hardly ever: without times
# of an earlier run (a fresh tree, as CI's), ctest left the test-LAN tests to
# the end, where their waits on peers and timers made the run's tail (on two
# cores the main window's network-life suite alone, 150 s, began after more
# than a thousand others). Given a cost, they start first, the whole-program
# suites before the single cases.
set(velto_lan_test_cost 10)
set(velto_lan_suite_cost 20)

# velto_add_gtest(NAME SOURCES a.cpp ... LIBS lib ... LABELS runtime ...
#                 [RESOURCE_LOCK name] [TIMEOUT s] [ENV VAR=value ...])
# One executable per suite; CTest sees every test case of it.
function(velto_add_gtest name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  find_package(GTest REQUIRED)
  # The hang watch (tests/support/hangwatch.cpp) prints the stacks of all
  # threads of a test that nears its time limit (VELTO_TEST_TIMEOUT below);
  # tests/support/owntempfolder.cpp gives the program a temporary folder of
  # its own, removed at its end.
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velto_hangwatch velto_owntempfolder)
  # A program that may run the web engine ends its application before main
  # returns (tests/support/apptestmain.cpp); the others take GoogleTest's main.
  if("velto_shell" IN_LIST T_LIBS OR "velto_browser" IN_LIST T_LIBS)
    target_link_libraries(${name} PRIVATE velto_apptestmain)
    velto_reuse_suite_headers(${name} ${T_SOURCES})
    velto_keep_modules(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The offscreen platform reads its screen description from a path given in
  # QT_QPA_PLATFORM, which Qt decodes as Latin-1: a checkout under a folder
  # with letters beyond ASCII would lose it. Each test folder gets a copy, and
  # the suites name it relative to their working folder.
  configure_file(${CMAKE_SOURCE_DIR}/tests/app/offscreen-screen.json
                 ${CMAKE_CURRENT_BINARY_DIR}/offscreen-screen.json COPYONLY)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
  # gtest_discover_tests flattens its PROPERTIES into one list, so list-valued
  # properties (several labels, several variables) are set afterwards on the
  # test list it discovered.
  set(extra "LABELS [==[${T_LABELS}]==]")
  list(APPEND T_ENV "VELTO_TEST_TIMEOUT=${T_TIMEOUT}")
  # Any suite may show the web page; its engine cannot start its sandbox as
  # root, so tests run it without one (the program itself never does).
  list(APPEND T_ENV "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox")
  string(APPEND extra " ENVIRONMENT [==[${T_ENV}]==]")
  # A test-LAN test starts peers (renderers, servers, the simulated
  # projector) beside itself: it takes two of ctest's slots, so a full
  # parallel run does not starve the peers it waits for. It is also started
  # first (see velto_lan_test_cost).
  if("lan" IN_LIST T_LABELS)
    string(APPEND extra " PROCESSORS 2 COST ${velto_lan_test_cost}")
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
  file(GENERATE OUTPUT ${props_file} CONTENT
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${extra})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# velto_add_xvfb_test(TARGET TEST name SOURCES ... LABELS ... [TIMEOUT s]
#                     [INCLUDES dir ...] [ENV VAR=value ...])
# A suite of the program's windows on a real X server: one server for the
# whole program, so its cases share one display (tests/support/xvfbrun.sh,
# which suites started together cannot make share a display number), and one session bus of its
# own (tests/support/apptestmain.cpp). A test-LAN suite reaches the server
# through its socket file; it takes two of ctest's slots, as the other LAN
# tests do.
function(velto_add_xvfb_test target)
  cmake_parse_arguments(T "" "TEST;TIMEOUT" "SOURCES;LABELS;INCLUDES;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  velto_keep_modules(${target})
  target_link_libraries(${target} PRIVATE velto_hangwatch velto_owntempfolder velto_apptestmain_ownbus velto_shell
                        velto_testsupport Qt6::Test GTest::gtest GTest::gtest_main)
  velto_reuse_suite_headers(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/app
                             ${T_INCLUDES})
  target_compile_definitions(${target} PRIVATE
    VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELTO_BINARY_DIR="${CMAKE_BINARY_DIR}" VELTO_OWN_SESSION_BUS)
  add_dependencies(${target} velto_ui_files)
  if(TARGET VroMediaInfo)
    add_dependencies(${target} VroMediaInfo)
  endif()
  add_test(NAME ${T_TEST} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/xvfbrun.sh 1280x900x24
           $<TARGET_FILE:${target}>)
  set(processors 1)
  set(cost 0)
  if("lan" IN_LIST T_LABELS)
    set(processors 2)
    set(cost ${velto_lan_suite_cost})
  endif()
  set_tests_properties(${T_TEST} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} PROCESSORS ${processors}
                       COST ${cost} ENVIRONMENT "QT_QPA_PLATFORM=xcb;VELTO_TEST_TIMEOUT=${T_TIMEOUT};${T_ENV}")
endfunction()

# velto_add_benchmark(NAME SOURCES ... LIBS ...): built, never run by CI.
function(velto_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# velto_add_fuzzer(NAME SOURCES ... LIBS ... SECONDS n [SEEDS dir])
# Registers a CTest test labelled "fuzz" that runs the target for SECONDS on a
# scratch corpus seeded from SEEDS; a crash fails the test.
function(velto_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;SEEDS" "SOURCES;LIBS;SEED_MAKER" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  # A small machine gets a share of each run, so the bounded runs fit beside
  # the two test trees in one CI job.
  if(VELTO_FUZZ_PERCENT LESS 100)
    math(EXPR F_SECONDS "${F_SECONDS} * ${VELTO_FUZZ_PERCENT} / 100")
    if(F_SECONDS LESS 5)
      set(F_SECONDS 5)
    endif()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
  set(test ${name})
  if(NOT name MATCHES "^fuzz_")
    set(test fuzz_${name})
  endif()
  set(args -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1)
  if(F_SEEDS)
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DWORK=${work}
              -DSEEDS=${F_SEEDS} "-DSEED_MAKER=${F_SEED_MAKER}" "-DARGS=${args}"
              -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  else()
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DWORK=${work}
              "-DARGS=${args}" -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  endif()
  math(EXPR limit "${F_SECONDS} * 2 + 120")
  set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()
