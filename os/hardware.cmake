# Hardware identification tables, hardware information and surface layouts.
target_sources(pelo7_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capability_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_info.cpp
)
