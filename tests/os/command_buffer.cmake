# Command buffers, batch submission and fences, against the simulated kernel.
pelo7_add_test(os_command_buffer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_buffer_test.cpp
  LIBS pelo7_os
  SIMKERNEL)
