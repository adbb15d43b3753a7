# The description model, over descriptions captured from real peers (no
# network).
velto_add_gtest(description_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/description_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
