# SOAP control messages and their readers (no network).
velto_add_gtest(soap_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
