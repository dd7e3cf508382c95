# IR program structure: basic blocks, control-flow graphs and the pipeline.
pelo7_add_test(pelo7_compiler_ir_program_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ir_program_block_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_program_cfg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_program_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_program_emission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/access_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_program_clone_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pass_pipeline_test.cpp
  LIBS pelo7_compiler_ilopt pelo7_compiler_backend pelo7_test_ir_dump)
