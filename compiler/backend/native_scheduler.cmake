# Native list scheduler: block scheduling, decoded instructions, the opcode
# property table and the scheduling latencies.
target_sources(pelo7_compiler_backend PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decoded_instruction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_opcode_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduling_latency_table.cpp
)
