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
# The device on a PC of two networks (a peer in each), and on one whose only
# network is a link-local one without any route for multicast.
velto_add_gtest(hosted_networks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosted_networks_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
velto_add_gtest(hosted_linklocal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosted_linklocal_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
# Which of the PC's addresses carry the device's notify sets: a table over
# cards, addresses and prefixes, without any network.
velto_add_gtest(notifysetaddresses_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notifysetaddresses_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
