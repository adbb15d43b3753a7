# Suites of the control point's actions and subscriptions: its invoke and
# subscribe tasks, the control that runs them, and actions and events against
# real renderers and peers of its own in the test LAN.
velto_add_gtest(controltask_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controltask_test.cpp
  LIBS upnpcore_stack
  LABELS stack
  TIMEOUT 120)
velto_add_gtest(ctrlpointcontrol_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctrlpointcontrol_test.cpp
  LIBS upnpcore_stack
  LABELS stack
  TIMEOUT 120)
velto_add_gtest(control_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_e2e_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 180)
velto_add_gtest(answerpasses_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/answerpasses_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
