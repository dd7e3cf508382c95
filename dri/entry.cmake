# The driver's entry (DRI records, screens, configs, drawables, contexts,
# start-up) and the deliverable pelo7_dri.so.
add_library(pelo7_dri_entry STATIC
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winsys_framebuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_extensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_global_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_buffer_configs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl_builtin_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl_host_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocl_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_request.cpp
)
target_include_directories(pelo7_dri_entry PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7_dri_entry PUBLIC
  pelo7_settings pelo7_gl_core pelo7_gl_meta pelo7_gl_pixel pelo7_gl_texture pelo7_gl_arb
  pelo7_hw pelo7_glsl pelo7_os ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_options(pelo7_dri_entry PRIVATE -fvisibility=hidden -fno-rtti)
target_link_libraries(pelo7_dri_entry PUBLIC pelo7_gl_state)
target_link_libraries(pelo7_dri_entry PUBLIC pelo7_gl_draw pelo7_gl_query pelo7_gl_dlist)
target_link_libraries(pelo7_dri_entry PUBLIC pelo7_compiler_native pelo7_compiler_backend)

# Every static library of the driver, linked with all of its objects kept so
# that the static initialisers run.
set(PELO7_DRI_ARCHIVES
  pelo7_dri_entry pelo7_settings pelo7_gl_core pelo7_gl_meta pelo7_gl_pixel pelo7_gl_texture
  pelo7_gl_arb pelo7_hw pelo7_glsl pelo7_os)
list(APPEND PELO7_DRI_ARCHIVES pelo7_gl_state)
list(APPEND PELO7_DRI_ARCHIVES pelo7_gl_draw pelo7_gl_query pelo7_gl_dlist)
list(APPEND PELO7_DRI_ARCHIVES pelo7_compiler_native pelo7_compiler_backend)

add_library(pelo7_dri SHARED ${CMAKE_CURRENT_LIST_DIR}/entry_anchor.cpp)
set_target_properties(pelo7_dri PROPERTIES
  PREFIX ""
  OUTPUT_NAME pelo7_dri
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pelo7_dri.map)
target_compile_options(pelo7_dri PRIVATE -fno-rtti)
set(pelo7_dri_whole_archives "")
foreach(archive IN LISTS PELO7_DRI_ARCHIVES)
  list(APPEND pelo7_dri_whole_archives $<TARGET_FILE:${archive}>)
endforeach()
target_link_options(pelo7_dri PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/pelo7_dri.map
  -Wl,--whole-archive ${pelo7_dri_whole_archives} -Wl,--no-whole-archive)
target_link_libraries(pelo7_dri PRIVATE ${PELO7_DRI_ARCHIVES} ${CMAKE_DL_LIBS} Threads::Threads)
pelo7_link_all_defined(pelo7_dri)
