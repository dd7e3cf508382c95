# Compute dispatches through the test loader and the fixture that reads
# their storage buffer back; linked by the loader tests that run compute
# programs. The loader's objects come from the executable
# (pelo7_link_sim_loader), which also names the driver for the fixture.
add_library(pelo7_test_compute_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/compute_dispatch.cpp)
target_include_directories(pelo7_test_compute_dispatch PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(pelo7_test_compute_dispatch PRIVATE
  PELO7_DRI_PATH="$<TARGET_FILE:pelo7_dri>")
target_link_libraries(pelo7_test_compute_dispatch PUBLIC GTest::gtest simkernel_client)
