# The scripted media-server feed shared by the suites of the media-server
# control point, its host binding and the uploaders (tests/upload links it).
find_package(GTest REQUIRED)
add_library(velto_serverfeed STATIC ${CMAKE_CURRENT_LIST_DIR}/serverfeed.cpp)
target_link_libraries(velto_serverfeed PUBLIC upnpcore_stack velto_testsupport PRIVATE GTest::gtest)
target_include_directories(velto_serverfeed PUBLIC ${CMAKE_CURRENT_LIST_DIR})
