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
