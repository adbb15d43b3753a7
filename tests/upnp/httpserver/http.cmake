# Suites of the HTTP server listener. They bind fixed ports, so each runs
# inside a network namespace of its own (see tests/support/netns.h) and needs
# curl and python3.
velto_add_gtest(httpserver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpeventlistenertask_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/httprequestassembler_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/httpfilebody_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 120)
