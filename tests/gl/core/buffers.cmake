# Buffer stores, buffer objects and their entry points, on contexts over the
# simulated kernel.
if(TARGET simkernel)
  pelo7_add_test(gl_core_buffer_entry_points_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_entry_points_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()
