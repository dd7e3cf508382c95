# OS buffers, GPU buffer resources and the constant upload ring, over the
# simulated kernel.
pelo7_add_test(os_buffer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_buffer_test.cpp
  LIBS pelo7_os
  SIMKERNEL)
pelo7_add_test(os_gpu_resource_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_resource_test.cpp
  LIBS pelo7_os
  SIMKERNEL)
pelo7_add_test(os_constant_upload_ring_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/constant_upload_ring_test.cpp
  LIBS pelo7_os pelo7_dri_entry pelo7_gl_core
  SIMKERNEL)
