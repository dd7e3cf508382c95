# Derived-state validation, the draw core, sync objects, flush and finish on a
# simulated device.
if(TARGET simkernel)
  pelo7_add_test(gl_core_draw_core_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_core_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  pelo7_add_test(gl_core_sync_objects_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_objects_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  pelo7_add_test(gl_core_draw_stores_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_stores_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  pelo7_add_test(gl_core_derived_state_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/derived_state_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
  # Counts allocations through the ASan allocator hook or by replacing
  # malloc, which the ThreadSanitizer runtime does not allow: left out there.
  if(NOT PELO7_TSAN)
    pelo7_add_test(gl_core_draw_steady_state_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/steady_state_test.cpp
      LIBS pelo7_dri_entry pelo7_gl_core ${CMAKE_DL_LIBS}
      SIMKERNEL)
  endif()
endif()
pelo7_add_test(gl_core_vertex_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vertex_format_test.cpp LIBS pelo7_dri_entry)
if(TARGET simkernel)
  pelo7_add_test(gl_core_draw_batch_corpus_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_batch_corpus_test.cpp
    LIBS pelo7_dri_entry pelo7_gl_core
    SIMKERNEL)
endif()
