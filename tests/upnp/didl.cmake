# Suites of the DIDL-Lite objects, protocol info and the host's flat item
# records; the minidlna suite starts a real media server in a network
# namespace of its own and needs minidlna, ffmpeg and curl.
velto_add_gtest(upnp_didl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/didl_object_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/didl_protocolinfo_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/didl_presentitem_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/didl_capture_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(upnp_didl_minidlna_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/didl_minidlna_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 180)
