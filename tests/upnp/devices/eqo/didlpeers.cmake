# DIDL-Lite from a real media server, read into objects and through the
# host's flat item record: the suite starts minidlna in a network namespace
# of its own and needs minidlna, ffmpeg and curl.
velto_add_gtest(upnp_didl_minidlna_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/didl_minidlna_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 180)
