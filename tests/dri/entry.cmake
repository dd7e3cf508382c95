# Driver entry: configs and extension tables (unit), and pelo7_dri.so through
# the test loader on simulated devices (integration).
pelo7_add_test(dri_frame_buffer_configs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_buffer_configs_test.cpp
  LIBS pelo7_dri_entry)
pelo7_add_test(dri_version_tables_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_tables_test.cpp
  LIBS pelo7_dri_entry)

if(TARGET simkernel)
  pelo7_add_test(dri_screen_lifecycle_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_lifecycle_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()

if(TARGET pelo7_sim_loader)
  pelo7_add_test(dri_entry_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp
    SIMKERNEL)
  pelo7_link_sim_loader(dri_entry_test pelo7_sim_loader)
  # Reads the driver's records behind the handles: needs the device headers only.
  target_include_directories(dri_entry_test PRIVATE
    $<TARGET_PROPERTY:pelo7_os,INTERFACE_INCLUDE_DIRECTORIES>)
  pelo7_add_test(dri_missing_loader_function_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/missing_loader_function_test.cpp
    SIMKERNEL)
  pelo7_link_sim_loader(dri_missing_loader_function_test pelo7_sim_loader_without_add_dispatch)
  pelo7_add_test(dri_load_unload_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_unload_test.cpp
    SIMKERNEL)
  pelo7_link_sim_loader(dri_load_unload_test pelo7_sim_loader)
  target_include_directories(dri_load_unload_test PRIVATE
    $<TARGET_PROPERTY:pelo7_os,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
