# Command buffers, batch submission and fences.
target_sources(pelo7_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_fence.cpp
)
