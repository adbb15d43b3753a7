# Suites of the media-server control point: the scripted answer feed (paging,
# failures, servers, subscriptions, object requests) and, in a network
# namespace of its own, a real minidlna.
velto_add_gtest(mscp_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mscp_test.cpp
  LIBS upnpcore_stack velto_testsupport velto_serverfeed
  LABELS stack
  TIMEOUT 120)
velto_add_gtest(mscp_minidlna_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mscp_minidlna_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
