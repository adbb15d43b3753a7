# Suites of discovery by the control point: SSDP texts and its peer checks
# (no network), and the control point, its working addresses and the
# end-to-end run in the test LAN (tests/support/testlan.sh), which needs root;
# the end-to-end suite starts gmediarender, minidlna and gssdp-discover there.
velto_add_gtest(ssdp_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ssdp_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(controlpoint_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controlpoint_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
velto_add_gtest(discovery_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/discovery_e2e_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
velto_add_gtest(workingaddress_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/workingaddress_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
