# Native list scheduler: decoding, opcode properties, latencies, block
# scheduling. A test
# executable of its own: the opcode property table is built once per process.
pelo7_add_test(pelo7_compiler_native_scheduler_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/native_scheduler_decode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/native_scheduler_test.cpp
  LIBS pelo7_compiler_ilopt pelo7_compiler_backend pelo7_sim_eu)
