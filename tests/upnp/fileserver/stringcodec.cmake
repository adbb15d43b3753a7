# The path codec of the hosted device's file handler (no network).
velto_add_gtest(stringcodec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stringcodec_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
