# Shader and program namespace, current-program map and object labels.
pelo7_add_test(gl_core_program_namespace_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_namespace_test.cpp LIBS pelo7_dri_entry)
pelo7_add_test(gl_core_object_labels_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_labels_test.cpp LIBS pelo7_dri_entry)
if(TARGET pelo7_sim_loader)
  pelo7_add_test(gl_core_object_labels_loader_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_labels_loader_test.cpp SIMKERNEL)
  pelo7_link_sim_loader(gl_core_object_labels_loader_test pelo7_sim_loader)
endif()
