# Suites of the PSD, multi-picture JPEG, Photo CD and metafile plug-ins.
# Included by tests/plugins/CMakeLists.txt.
if(TARGET kelPsd)
  velto_add_gtest(plugins_psd_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_test.cpp
                  LIBS velto_imaging LABELS plugins)
  add_dependencies(plugins_psd_test kelPsd)
endif()
if(TARGET kelMpf)
  velto_add_gtest(plugins_mpf_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpf_test.cpp
                  LIBS velto_imaging LABELS plugins)
  add_dependencies(plugins_mpf_test kelMpf)
endif()
if(TARGET kelPcd AND TARGET PCDLIB32)
  velto_add_gtest(plugins_pcd_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcd_test.cpp
                  LIBS velto_imaging LABELS plugins)
  target_include_directories(plugins_pcd_test PRIVATE ${CMAKE_SOURCE_DIR}/plugins/pcdlib)
  add_dependencies(plugins_pcd_test kelPcd PCDLIB32)
endif()
if(TARGET kelPacket_codecs)
  # Text records need fonts, so the suite runs a GUI application offscreen.
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  velto_add_gtest(plugins_emfwmf_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/emfwmf_test.cpp
                  LIBS kelPacket_codecs Qt6::Gui LABELS plugins ENV QT_QPA_PLATFORM=offscreen)
  target_include_directories(plugins_emfwmf_test PRIVATE ${CMAKE_SOURCE_DIR}/plugins/kelpacket)
  add_dependencies(plugins_emfwmf_test kelPacket)
endif()
