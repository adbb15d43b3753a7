# The embedded media server against real peers in the test LAN (needs root):
# the stack's own media-server control point, gssdp-discover, curl and
# gupnp-event-dumper, the stack driven through libupnpcore.so's function
# table only.
if(TARGET upnpcore)
  velto_add_gtest(upnp_dms_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dms_e2e_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  target_compile_definitions(upnp_dms_e2e_test PRIVATE VELTO_DEVICE_UDN_FRAGMENT="${VELTO_DEVICE_UDN_FRAGMENT}")
endif()
