# OS device, hardware identification, the libdrm binding and the allocation
# helpers. libdrm is opened at run time; only its headers are used here.
find_path(PELO7_LIBDRM_INCLUDE_DIR intel_bufmgr.h PATH_SUFFIXES libdrm REQUIRED)
target_include_directories(pelo7_os PUBLIC ${PELO7_LIBDRM_INCLUDE_DIR})
target_sources(pelo7_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/allocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hardware_identification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libdrm_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_device.cpp
)
target_link_libraries(pelo7_os PUBLIC pelo7_settings)
