# OS buffers, GPU buffer resources and the constant upload ring, over the
# simulated kernel.
pelo7_add_test(os_buffer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_buffer_test.cpp
  LIBS pelo7_os
  SIMKERNEL)
