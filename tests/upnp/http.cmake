# Suites of the HTTP server listener and the HTTP clients. They bind fixed
# ports, so each runs inside a network namespace of its own (see
# tests/support/netns.h) and needs curl and python3.
velto_add_gtest(httpserver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpserver/httpeventlistenertask_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/httpserver/httprequestassembler_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/httpserver/httpfilebody_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 120)
velto_add_gtest(httpclient_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpclient/chttpclient_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/httpclient/httpclienttask_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 120)
# The listener under connection floods from another host of the test LAN
# (tests/support/testlan.sh, needs root and python3 and curl on the hosts).
velto_add_gtest(httpserver_flood_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/httpserver/connectionflood_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 240)
