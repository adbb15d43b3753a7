# Suites of the renderer control point: requests, answers, events and
# subscriptions against a capturing controller; the host records header
# compiled as C.
velto_add_gtest(renderer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/renderer_records_c_test.c
  LIBS upnpcore_stack
  LABELS stack)
# Against the simulated projector in the test LAN.
velto_add_gtest(renderer_sim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_sim_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
# Against gmediarender in the test LAN.
velto_add_gtest(renderer_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_e2e_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
