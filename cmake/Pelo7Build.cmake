# Unity builds: the sources of a large folder's targets are compiled in
# batches of PELO7_UNITY_BATCH_SIZE, so the system and GL headers that make up
# most of every translation unit are parsed once per batch instead of once per
# source.
#
# The sources of one batch share a translation unit: two of them must not
# define the same name at file scope (anonymous namespaces included). Prefer
# names that say what they hold; a source that must keep a clashing name is
# listed in PELO7_UNITY_SKIP (path from the top of the tree) and compiled
# alone. So is a source whose static objects must only be linked when the
# source itself is needed.

set(PELO7_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity-build batch")

# Folders (and everything below them) whose targets are unity builds. Test
# executables mostly hold one source each and gain nothing.
set(PELO7_UNITY_DIRS
  OpenGL
  compiler
  dri
  gl
  hw
  os
  tools/converter
  tools/webcfg
)

set(PELO7_UNITY_SKIP
  # Holds the library's load and unload steps as a static object: it must
  # stay an object of its own, so that an executable linking the static
  # library gets it only when it asks for it.
  dri/startup.cpp
  # Each defines file-scope helpers under names another source of its folder
  # uses too.
  dri/settings_screen.cpp
  gl/core/framebuffer_entry_points.cpp
  gl/core/gl_error.cpp
  gl/core/renderbuffer_entry_points.cpp
  hw/hw_draw.cpp
  os/os_device.cpp
)

# Precompiled context header: most sources of the GL state and hardware
# libraries include gl/core/gl_context.h, whose parse is most of such a
# source's compile. Each of these libraries precompiles it once with its own
# options and every source of the library reuses it. The compiler, the GLSL
# front end and the small format libraries are not listed.
option(PELO7_DRIVER_PCH "The GL state and hardware libraries precompile the context header" ON)
set(PELO7_DRIVER_PCH_TARGETS
  pelo7_gl_arb pelo7_gl_core pelo7_gl_dlist pelo7_gl_draw pelo7_gl_meta pelo7_gl_meta_kernels
  pelo7_gl_pixel pelo7_gl_query pelo7_gl_state pelo7_gl_texture pelo7_hw)
set(PELO7_DRIVER_PCH_HEADERS
  ${CMAKE_SOURCE_DIR}/gl/core/gl_context.h <algorithm> <cstring>)
# Sources that define a macro the GL headers read before their includes
# parse the headers themselves.
set(PELO7_DRIVER_PCH_SKIP
  gl/dlist/list_array_draws.cpp
  gl/dlist/list_client_data.cpp
  gl/dlist/list_commands.cpp
  gl/dlist/list_image_commands.cpp
  gl/feedback/raster_position.cpp)

function(pelo7_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    pelo7_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list file, after every folder.
function(pelo7_apply_build_speedups)
  if(COMMAND pelo7_apply_test_pch)
    pelo7_apply_test_pch()
  endif()
  if(PELO7_DRIVER_PCH)
    foreach(target IN LISTS PELO7_DRIVER_PCH_TARGETS)
      if(NOT TARGET ${target})
        continue()
      endif()
      target_precompile_headers(${target} PRIVATE ${PELO7_DRIVER_PCH_HEADERS})
      get_target_property(target_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS PELO7_DRIVER_PCH_SKIP)
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${target_dir}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endforeach()
      # ccache caches sources built on a precompiled header only with these
      # relaxations.
      if(CCACHE_PROGRAM)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
          "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
      endif()
    endforeach()
  endif()
  if(NOT PELO7_UNITY_BUILD)
    return()
  endif()
  foreach(source IN LISTS PELO7_UNITY_SKIP)
    get_filename_component(source_dir ${CMAKE_SOURCE_DIR}/${source} DIRECTORY)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source} AND EXISTS ${source_dir}/CMakeLists.txt)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${source_dir}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  foreach(dir IN LISTS PELO7_UNITY_DIRS)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    pelo7_collect_targets(${CMAKE_SOURCE_DIR}/${dir} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        set_target_properties(${target} PROPERTIES
          UNITY_BUILD ON
          UNITY_BUILD_MODE BATCH
          UNITY_BUILD_BATCH_SIZE ${PELO7_UNITY_BATCH_SIZE})
      endif()
    endforeach()
  endforeach()
endfunction()
