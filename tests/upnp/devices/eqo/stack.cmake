# Suites of the stack component: created through the runtime's context from
# libupnpcore.so's one export and driven through the function table only.
if(TARGET upnpcore)
  velto_add_gtest(upnp_stack_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stack_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack
    TIMEOUT 120)
endif()
if(TARGET upnpcore)
  # The main road against gmediarender and the simulated projector in the
  # test LAN (needs gmediarender, ffmpeg, sox, curl).
  velto_add_gtest(upnp_stack_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stack_e2e_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  target_compile_definitions(upnp_stack_e2e_test PRIVATE VELTO_DEVICE_UDN_FRAGMENT="${VELTO_DEVICE_UDN_FRAGMENT}")
endif()
if(TARGET upnpcore)
  # The file server of a stack with an address in each of two subnets, in a
  # test LAN with a second subnet (needs curl).
  velto_add_gtest(upnp_stack_subnets_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stack_subnets_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  target_compile_definitions(upnp_stack_subnets_test PRIVATE VELTO_DEVICE_UDN_FRAGMENT="${VELTO_DEVICE_UDN_FRAGMENT}")
endif()
