# IR instruction kinds: set-up, queries, folding and encoding, checked on the
# EU interpreter.
pelo7_add_test(pelo7_compiler_ir_kind_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/conversion_fold_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/float_fold_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_compare_kinds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind0_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_range_kinds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind16_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind16_encode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind16_family9_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind16_double_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind24_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind50_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind54_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind55_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind25_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind24_later_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_double_pack_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind7_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_vec4_kinds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind16_fold_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind8_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind8_encode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind8_double_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ir_kind8_family11_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_descriptor_setup_test.cpp
  LIBS pelo7_compiler_ir_instructions pelo7_compiler_backend pelo7_sim_eu)
