# Suites of UPnP control and eventing: SOAP messages, GENA subscriptions and
# events, and the path codec of the hosted device's file handler. The GENA
# suite runs in the test LAN (it receives its own NOTIFY requests there).
velto_add_gtest(soap_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(stringcodec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stringcodec_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(gena_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gena_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack lan
  TIMEOUT 120)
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
