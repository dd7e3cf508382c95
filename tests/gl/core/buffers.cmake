# Buffer stores, buffer objects and their entry points, on contexts over the
# simulated kernel.
if(TARGET simkernel)
  pelo7_add_test(gl_core_buffer_entry_points_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_entry_points_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()
if(TARGET pelo7_sim_loader)
  pelo7_add_test(gl_core_buffer_update_loader_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_update_loader_test.cpp SIMKERNEL)
  pelo7_link_sim_loader(gl_core_buffer_update_loader_test pelo7_sim_loader)
endif()
