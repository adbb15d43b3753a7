# The peer policy's tables. The checks that read a subnet from the interface
# run in the test LAN (tests/support/testlan.sh), which needs root.
velto_add_gtest(peerpolicy_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/peerpolicy_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
