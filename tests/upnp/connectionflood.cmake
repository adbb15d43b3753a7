# The file server and its listener under connection floods from another host
# of the test LAN (tests/support/testlan.sh, needs root and python3 and curl
# on the hosts).
velto_add_gtest(httpserver_flood_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connectionflood_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 240)
