# Renderer tests: build draw items, render them, look at the pixels.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

add_executable(render_test ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp)
target_include_directories(render_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(render_test PRIVATE avistack_sim GTest::gtest_main)
gtest_discover_tests(render_test)
