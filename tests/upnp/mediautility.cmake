velto_add_gtest(upnp_mediautility_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mediautility_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
