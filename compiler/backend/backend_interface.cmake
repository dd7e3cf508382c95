# Front-end/back-end interface: the shader container and the shader blob.
target_sources(pelo7_compiler_backend PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/back_end_shader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blob_bit_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_flow_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_flow_graph_clone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_program_emission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_build_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shader_blob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shader_container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subroutine_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant_compile.cpp
)
target_link_libraries(pelo7_compiler_backend PUBLIC pelo7_compiler_il pelo7_compiler_ir_instructions)
