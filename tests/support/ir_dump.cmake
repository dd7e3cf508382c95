#Golden - text IR dump used by the compiler's tests.
add_library(pelo7_test_ir_dump STATIC ${CMAKE_CURRENT_LIST_DIR} / ir_dump.cpp)
    target_include_directories(pelo7_test_ir_dump PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(pelo7_test_ir_dump PUBLIC pelo7_compiler_ir_instructions)
