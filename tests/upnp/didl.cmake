# Suites of the DIDL-Lite objects, protocol info and the host's flat item
# records (the records' suite sits in devices/eqo, beside the conversion it
# tests), without a network.
velto_add_gtest(upnp_didl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/didl_object_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/didl_protocolinfo_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/devices/eqo/didl_presentitem_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/didl_capture_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
