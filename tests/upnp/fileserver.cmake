# Suites of the file server: file URLs and the share allowlist, media records
# and protocol info (no network), and the server itself against curl inside a
# network namespace of its own (needs curl).
velto_add_gtest(upnp_fileserver_share_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileserver_share_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(upnp_fileserver_media_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileserver_media_test.cpp
  LIBS upnpcore_stack
  LABELS stack
  TIMEOUT 120)
velto_add_gtest(upnp_fileserver_http_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileserver_http_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 180)
velto_add_gtest(upnp_fileserver_didl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileserver_didl_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
