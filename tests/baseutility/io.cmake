# The stack's I/O: streams, URLs, HTTP messages, XML and the TCP client socket.
# The reader and writer suites carry the label "parser", the others "stack".
velto_add_gtest(stack_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ustream_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
velto_add_gtest(stack_uri_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uri_test.cpp
  LIBS upnpcore_stack
  LABELS parser)
velto_add_gtest(stack_http_message_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uhttpmessage_test.cpp
  LIBS upnpcore_stack
  LABELS parser)
velto_add_gtest(stack_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uxml_test.cpp
  LIBS upnpcore_stack
  LABELS parser)
velto_add_gtest(stack_xml_serializer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uxmlserializer_test.cpp
  LIBS upnpcore_stack
  LABELS parser)
velto_add_gtest(stack_tcp_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctcpeventmodesocket_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
