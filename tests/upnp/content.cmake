# Suites of the embedded media server's content tree and its search, over
# media folders filled at test time (no network).
velto_add_gtest(upnp_content_tree_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_tree_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(upnp_content_search_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_search_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
