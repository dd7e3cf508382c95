# Framebuffer entry points, clears and compute dispatch on contexts over the
# simulated kernel.
if(TARGET simkernel)
  pelo7_add_test(gl_core_framebuffer_entry_points_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_entry_points_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  pelo7_add_test(gl_core_clear_entry_points_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/clear_entry_points_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  pelo7_add_test(gl_core_compute_dispatch_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/compute_dispatch_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
endif()
