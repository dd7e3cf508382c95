# GL context records: built-in name maps (unit) and creation on a simulated
# device.
pelo7_add_test(dri_glsl_builtin_names_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/glsl_builtin_names_test.cpp
  LIBS pelo7_dri_entry)
if(TARGET simkernel)
  pelo7_add_test(dri_gl_context_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gl_context_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()
