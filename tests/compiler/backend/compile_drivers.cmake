# The per-stage compile drivers: the root's shared parts, the fragment and
# vertex drivers with their payload layouts and width decisions.
pelo7_add_test(pelo7_compile_driver_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/compile_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fragment_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/native_placeholder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/real_compiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scripted_pipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tess_control_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tess_eval_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vertex_driver_test.cpp
  LIBS pelo7_compiler_ilopt pelo7_compiler_backend pelo7_sim_il)

# Kernels compiled through the real drivers run on the EU interpreter.
pelo7_add_test(pelo7_end_to_end_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/end_to_end_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_join_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_thread_routine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tess_control_assembly_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tess_control_compile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/real_compiles.cpp
  LIBS pelo7_compiler_ilopt pelo7_compiler_backend pelo7_sim_eu pelo7_sim_il)
