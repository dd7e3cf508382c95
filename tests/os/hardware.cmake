# Capability tables, hardware information, surface tables, cache policy and
# surface layouts.
pelo7_add_test(os_capability_tables_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capability_tables_test.cpp
  LIBS pelo7_os)
pelo7_add_test(os_hardware_info_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hardware_info_test.cpp
  LIBS pelo7_os)
pelo7_add_test(os_surface_tables_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/surface_tables_test.cpp
  LIBS pelo7_os)
pelo7_add_test(os_surface_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/surface_layout_test.cpp
  LIBS pelo7_os)
