# OS buffers, GPU buffer resources and the constant upload ring. The ring
# describes its storage with the hardware state code's buffer surface state.
target_sources(pelo7_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/os_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_resource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constant_upload_ring.cpp
)
target_link_libraries(pelo7_os PUBLIC pelo7_hw)
