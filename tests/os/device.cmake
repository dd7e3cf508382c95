# OS device, hardware identification, libdrm binding and allocation helpers.
pelo7_add_test(os_allocation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/allocation_test.cpp
  LIBS pelo7_os)

# A stand-in GPU library with only a few entry points, for the binding tests.
add_library(pelo7_fake_libdrm_intel SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_libdrm_intel.c)
pelo7_add_test(os_libdrm_functions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libdrm_functions_test.cpp
  LIBS pelo7_os)
add_dependencies(os_libdrm_functions_test pelo7_fake_libdrm_intel)
target_compile_definitions(os_libdrm_functions_test PRIVATE
  PELO7_FAKE_LIBDRM_INTEL="$<TARGET_FILE:pelo7_fake_libdrm_intel>")

pelo7_add_test(os_hardware_identification_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardware_identification_test.cpp
  LIBS pelo7_os)

pelo7_add_test(os_device_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_device_test.cpp
  LIBS pelo7_os
  SIMKERNEL)
