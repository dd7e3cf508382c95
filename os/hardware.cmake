# Capability tables, hardware information, surface tables, cache policy and
# surface layouts.
target_sources(pelo7_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capability_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_feature_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cache_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_layout_limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_layout_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_layout_access.cpp
)
