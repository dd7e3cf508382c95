# Render surfaces, framebuffers, completeness and renderbuffers, on contexts
# over the simulated kernel.
if(TARGET simkernel)
  pelo7_add_test(gl_core_framebuffer_completeness_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_completeness_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
  pelo7_add_test(gl_core_renderbuffer_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderbuffer_test.cpp
    LIBS pelo7_dri_entry
    SIMKERNEL)
endif()
pelo7_add_test(gl_core_framebuffer_resolve_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_resolve_test.cpp LIBS pelo7_dri_entry)
# Its surface class derives from the driver's, which is built without RTTI.
target_compile_options(gl_core_framebuffer_resolve_test PRIVATE -fno-rtti)
