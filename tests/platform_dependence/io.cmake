# The stack's file layer and socket layer over POSIX.
velto_add_gtest(stack_file_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mfile_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
# The fixed-port cases move the program into a network namespace of its own.
velto_add_gtest(stack_socket_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msocket_test.cpp
  LIBS upnpcore_stack velto_testsupport
  LABELS stack)
