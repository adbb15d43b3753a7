# GENA subscriptions and events. The suite runs in the test LAN (it receives
# its own NOTIFY requests there).
velto_add_gtest(gena_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gena_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
