# Suites of the embedded media server: its identity and share rules (no
# network), and the device, its actions and the browse approval driven
# through the function table of libupnpcore.so in the test LAN
# (tests/support/testlan.sh, needs root).
velto_add_gtest(upnp_dms_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dms_identity_test.cpp
  LIBS upnpcore_stack
  LABELS stack)
if(TARGET upnpcore)
  velto_add_gtest(upnp_dms_device_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dms_device_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  target_compile_definitions(upnp_dms_device_test PRIVATE VELTO_DEVICE_UDN_FRAGMENT="${VELTO_DEVICE_UDN_FRAGMENT}"
                             VELTO_MAKER_URL="${VELTO_MAKER_URL}")
  velto_add_gtest(upnp_dms_actions_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dms_actions_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  velto_add_gtest(upnp_dms_approval_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dms_approval_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
endif()
