# IR instructions: arena, root class, lists, use-def table, analyses, root
# kinds, register layout and constant maps.
pelo7_add_test(pelo7_compiler_ir_instruction_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ir_analysis_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_arena_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_instruction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kinds_and_maps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_operand_fills_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_use_def_test.cpp
  LIBS pelo7_compiler_ir_instructions pelo7_test_ir_dump)
