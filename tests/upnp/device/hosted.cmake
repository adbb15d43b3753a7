# Suites of the hosted device: its SSDP texts and answers, its HTTP surface,
# and real peers (gssdp-discover, curl, gupnp-event-dumper) against it. Both
# run in the test LAN (tests/support/testlan.sh), which needs root.
velto_add_gtest(hosteddevice_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosteddevice_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
velto_add_gtest(hosted_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosted_e2e_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
