# Fails every test during which the simulated GPU stopped a batch; linked
# into each test executable that carries the simulated kernel
# (pelo7_add_test SIMKERNEL).
add_library(pelo7_test_batch_stops OBJECT ${CMAKE_CURRENT_LIST_DIR}/batch_stops.cpp)
target_include_directories(pelo7_test_batch_stops PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7_test_batch_stops PRIVATE GTest::gtest)
