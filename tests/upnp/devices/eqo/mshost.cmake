# Suites of the media-server host binding: the scripted answer feed read back
# through the host's callback table, the records header compiled as C.
velto_add_gtest(mshost_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mshost_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mshost_records_c_test.c
  LIBS upnpcore_stack velto_testsupport velto_serverfeed
  LABELS stack
  TIMEOUT 120)
# Against minidlna in the test LAN, through the host's callback table.
velto_add_gtest(mshost_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mshost_e2e_test.cpp
  LIBS upnpcore_stack upnpcore velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
