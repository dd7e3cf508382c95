# DRI images and the OpenCL sharing table on simulated devices (unit), and the
# table exported by pelo7_dri.so (through the test loader).
if(TARGET simkernel)
  pelo7_add_test(dri_images_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
  pelo7_add_test(dri_ocl_protocol_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocl_protocol_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()
if(TARGET pelo7_sim_loader)
  pelo7_add_test(dri_images_loader_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_loader_test.cpp
    SIMKERNEL)
  pelo7_link_sim_loader(dri_images_loader_test pelo7_sim_loader)
  target_include_directories(dri_images_loader_test PRIVATE
    $<TARGET_PROPERTY:pelo7_os,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
