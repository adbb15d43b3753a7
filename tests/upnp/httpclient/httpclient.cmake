# Suites of the HTTP clients: the client exchange and the notification
# sender's task (its suite sits in ../httpclienttask). They bind fixed ports,
# so they run inside a network namespace of their own (see
# tests/support/netns.h) and need curl and python3.
velto_add_gtest(httpclient_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chttpclient_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../httpclienttask/httpclienttask_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack
  TIMEOUT 120)
