# Uploads through the function table to Rygel in the test LAN (needs rygel
# and ffmpeg): results, progress, cancel, the upload slots' answers.
if(TARGET upnpcore)
  velto_add_gtest(upload_rygel_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_rygel_test.cpp
    LIBS upnpcore velto_runtime velto_testsupport
    LABELS stack lan
    TIMEOUT 180)
  target_compile_definitions(upload_rygel_test PRIVATE VELTO_DEVICE_UDN_FRAGMENT="${VELTO_DEVICE_UDN_FRAGMENT}")
endif()
