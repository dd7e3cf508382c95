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
  # A test defines the compiler lock's functions itself, in place of these.
  OpenGL/source/core/glsl/compiler_lock.cpp
  # Each defines file-scope helpers under names another source of its folder
  # uses too.
  OpenGL/source/core/glsl/backend/p_traverser_allocate.cpp
  OpenGL/source/core/glsl/backend/p_traverser_preliminary.cpp
  OpenGL/source/core/glsl/backend/uniform_placement.cpp
  OpenGL/source/core/glsl/io_binding_entry_points.cpp
  OpenGL/source/core/glsl/linker/global_resolution.cpp
  OpenGL/source/core/glsl/linker/ir_linker.cpp
  OpenGL/source/core/glsl/linker/resource_limits.cpp
  OpenGL/source/core/glsl/linker/tree_copy.cpp
  OpenGL/source/core/glsl/p_program_queries.cpp
  OpenGL/source/core/glsl/pipeline_entry_points.cpp
  OpenGL/source/core/glsl/preprocessor/macros.cpp
  OpenGL/source/core/glsl/program/uniform_queries.cpp
  OpenGL/source/core/glsl/program/uniform_store.cpp
  OpenGL/source/core/glsl/resource_query_entry_points.cpp
  OpenGL/source/core/glsl/semantic/function_calls.cpp
  OpenGL/source/core/glsl/semantic/qualifier_checks.cpp
  OpenGL/source/core/glsl/semantic/qualifier_merging.cpp
  OpenGL/source/core/glsl/semantic/stage_layouts.cpp
  OpenGL/source/core/glsl/semantic/tree_builder.cpp
  OpenGL/source/core/glsl/subroutine_entry_points.cpp
  OpenGL/source/core/glsl/uniform_query_entry_points.cpp
  OpenGL/source/core/resources/internal_uniforms.cpp
  compiler/backend/back_end_vertex_program.cpp
  compiler/backend/ir_block.cpp
  compiler/backend/tess_eval_compile_driver.cpp
  compiler/ilopt/narrow_integer_lowering.cpp
  compiler/ilopt/shader_extension_lowering.cpp
  compiler/ilopt/switch_block_lowering.cpp
  compiler/ir/ir_kind0_family11.cpp
  compiler/ir/ir_kind0_family9.cpp
  compiler/ir/ir_kind16.cpp
  compiler/ir/ir_kind16_double.cpp
  compiler/ir/ir_kind16_encode.cpp
  compiler/ir/ir_kind16_family.cpp
  compiler/ir/ir_kind16_int64.cpp
  compiler/ir/ir_kind16_multiply.cpp
  compiler/ir/ir_kind25.cpp
  compiler/ir/ir_kind50.cpp
  compiler/ir/ir_kind8_double.cpp
  compiler/ir/ir_kind8_family.cpp
  compiler/ir/ir_kind8_family11.cpp
  compiler/ir/ir_kind8_fold.cpp
  compiler/native/integer_sequence_instruction.cpp
  compiler/native/jump_resolution.cpp
  compiler/native/native_instruction_writer.cpp
  compiler/native/return_buffer_instruction.cpp
  compiler/native/sampler_message_instruction.cpp
  compiler/native/simd_sampler_family11.cpp
  compiler/native/simd_sampler_family9.cpp
  compiler/native/simd_sampler_instruction.cpp
  compiler/native/surface_message_family9.cpp
  compiler/passes/combine/combine_rules.cpp
  compiler/passes/combine/dot_product_rules.cpp
  compiler/passes/combine/element_gathering.cpp
  compiler/passes/combine/forwarding_rules.cpp
  compiler/passes/combine/fusion_rules.cpp
  compiler/passes/combine/math_rules.cpp
  compiler/passes/combine/minmax_rules.cpp
  compiler/passes/combine/partial_write_merging.cpp
  compiler/passes/combine/transposed_matrix_products.cpp
  compiler/passes/conditional_sinking_pass.cpp
  compiler/passes/copy_propagation_pass.cpp
  compiler/passes/copy_propagation_vec4.cpp
  compiler/passes/immediate_promotion_pass.cpp
  compiler/passes/load_combining_pass.cpp
  compiler/passes/loop_invariant_hoisting_pass.cpp
  compiler/passes/operand_format_resolution.cpp
  compiler/passes/operand_format_webs.cpp
  compiler/passes/partial_write_forwarding.cpp
  compiler/passes/phi_copy_insertion_pass.cpp
  compiler/passes/phi_register_counts.cpp
  compiler/passes/ssa_construction_pass.cpp
  compiler/passes/surface_read_coalescing_pass.cpp
  compiler/passes/uniformity_analysis_pass.cpp
  compiler/regalloc/colouring_register_allocator.cpp
  compiler/translate/compute_program_translator11.cpp
  compiler/translate/compute_program_translator12.cpp
  compiler/translate/compute_program_translator_messages.cpp
  compiler/translate/compute_wide_messages.cpp
  compiler/translate/fragment_program_translator.cpp
  compiler/translate/fragment_program_translator_emit.cpp
  compiler/translate/program/compute_motion_estimation.cpp
  compiler/translate/program/compute_program_translator9.cpp
  compiler/translate/program/compute_prologue.cpp
  compiler/translate/program/fragment_program_translator9.cpp
  compiler/translate/program/fragment_prologue.cpp
  compiler/translate/program/tess_control_phase_translator.cpp
  compiler/translate/program/tess_control_point_translator.cpp
  compiler/translate/program/tess_eval_program_translator.cpp
  compiler/translate/program/vertex_program_translator_impl.cpp
  compiler/translate/simd/simd_arithmetic9.cpp
  compiler/translate/simd/simd_components9.cpp
  compiler/translate/simd/simd_double9.cpp
  compiler/translate/simd/simd_double_division9.cpp
  compiler/translate/simd/simd_fixed_sequences.cpp
  compiler/translate/simd/simd_flow9.cpp
  compiler/translate/simd/simd_fragment_outputs11.cpp
  compiler/translate/simd/simd_image_loads9.cpp
  compiler/translate/simd/simd_indexed_temporaries.cpp
  compiler/translate/simd/simd_instruction_translator12.cpp
  compiler/translate/simd/simd_integer9.cpp
  compiler/translate/simd/simd_math9.cpp
  compiler/translate/simd/simd_precise_math11.cpp
  compiler/translate/simd/simd_resource_reads9.cpp
  compiler/translate/simd/simd_resource_stores9.cpp
  compiler/translate/simd/simd_sample_info11.cpp
  compiler/translate/simd/simd_sampling9.cpp
  compiler/translate/simd/simd_select9.cpp
  compiler/translate/simd/simd_source_forms.cpp
  compiler/translate/simd/simd_texel_load9.cpp
  compiler/translate/simd/simd_trigonometry9.cpp
  compiler/translate/simd/simd_vector9.cpp
  compiler/translate/vec4_arithmetic.cpp
  compiler/translate/vec4_image_load.cpp
  dri/settings_screen.cpp
  gl/arb/arb_draw_refresh.cpp
  gl/arb/arb_fragment_translation.cpp
  gl/core/framebuffer_completeness.cpp
  gl/core/framebuffer_entry_points.cpp
  gl/core/gl_error.cpp
  gl/core/renderbuffer_entry_points.cpp
  gl/draw/draw_entry.cpp
  gl/draw/immediate_attribute_entries.cpp
  gl/meta/framebuffer_resolve.cpp
  gl/pixel/fragment/depth_stages.cpp
  gl/pixel/paths/mapped_reads.cpp
  gl/pixel/pixel_commands.cpp
  gl/query/perf/perf_query_read.cpp
  gl/state/arb_program_queries.cpp
  gl/state/draw_buffer_state.cpp
  gl/state/fixed_function_queries.cpp
  gl/state/indexed_state_queries.cpp
  gl/state/internalformat_queries.cpp
  gl/state/state_query_values.cpp
  gl/state/stipple_pixel_map_queries.cpp
  gl/state/texgen_map_queries.cpp
  gl/state/texture_env.cpp
  gl/state/texture_level_queries.cpp
  gl/state/texture_parameter_queries.cpp
  gl/state/texture_parameters.cpp
  gl/state/vertex_buffer_queries.cpp
  gl/texture/compressed_image_entry_points.cpp
  gl/texture/storage/texture_readback.cpp
  gl/texture/texture_completeness.cpp
  gl/texture/texture_fallbacks.cpp
  gl/texture/texture_object_operations.cpp
  gl/texture/texture_sub_image_entry_points.cpp
  hw/clear_pipeline.cpp
  hw/hw_compute.cpp
  hw/hw_draw.cpp
  hw/shadow_updates.cpp
  hw/stream_output_state.cpp
  hw/texture_surface_state.cpp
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

# pelo7_make_unity_batches(<batch size> TARGETS <targets...> SKIP <sources...>)
# Makes the targets unity builds in batches of the given size; the SKIP
# sources (paths from the top of the tree) are compiled alone.
function(pelo7_make_unity_batches batch_size)
  cmake_parse_arguments(ARG "" "" "TARGETS;SKIP" ${ARGN})
  set(target_dirs)
  foreach(target IN LISTS ARG_TARGETS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${batch_size})
    get_target_property(target_dir ${target} SOURCE_DIR)
    list(APPEND target_dirs ${target_dir})
  endforeach()
  if(NOT target_dirs)
    return()
  endif()
  list(REMOVE_DUPLICATES target_dirs)
  # A source's property belongs to the folder whose list file defines its
  # target, which is not always the source's own folder.
  foreach(source IN LISTS ARG_SKIP)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${target_dirs}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The targets of the unity folders (PELO7_UNITY_DIRS). A unity folder need
# not have a list file of its own: the source folders below it
# (PELO7_SOURCE_DIRS) are taken one by one.
function(pelo7_unity_targets out)
  set(targets)
  foreach(dir IN LISTS PELO7_UNITY_DIRS)
    foreach(source_dir IN LISTS PELO7_SOURCE_DIRS)
      if((source_dir STREQUAL dir OR source_dir MATCHES "^${dir}/")
         AND EXISTS ${CMAKE_SOURCE_DIR}/${source_dir}/CMakeLists.txt)
        pelo7_collect_targets(${CMAKE_SOURCE_DIR}/${source_dir} dir_targets)
        list(APPEND targets ${dir_targets})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Shared test libraries (PELO7_SHARED_TEST_LIBRARIES, for the sanitizer
# build): the driver's, the compiler's and the GLSL front end's static
# libraries are linked, every object of them, into one shared library,
# pelo7_test_libraries, which every executable of the tree links ahead of
# the archives. A test executable then resolves the driver's functions in
# that one copy and takes from the archives only what it holds alone: its
# size and its link no longer follow how much of the driver it reaches,
# which a unity batch makes most of it. pelo7_dri.so is still linked from
# the archives with its symbols local, so a test that opens it sees a copy
# of the driver of its own, as with static copies.
#
# The libraries compile with default visibility (their users must see their
# symbols) and without semantic interposition, so that the compiler still
# inlines and binds calls within a library as it does for hidden symbols.
# Two kinds of object are not forced in: the driver entry's library
# (pelo7_dri_entry), whose start-up object runs the library's load steps as
# a static object and must only be linked where it is asked for, is linked
# as an archive (the shared library takes the objects the others call, the
# executables the rest), and so are the display tools' libraries.
# An executable that defines a function of the libraries itself (the
# compiler lock's failing stand-in) still replaces it: the shared library's
# calls bind to the executable's definition. Two kinds of executable link
# the archives alone, as without the option: one that wraps functions at
# link time (--wrap reaches only the references of its own link), and one
# that links another build of a library's sources (the settings built with
# a user-name sum), whose copy must be the only one.
option(PELO7_SHARED_TEST_LIBRARIES
  "Executables link the driver's libraries as one shared library (the sanitizer build)" OFF)
set(PELO7_SHARED_TEST_ARCHIVE_ONLY pelo7_dri_entry)
function(pelo7_apply_shared_test_libraries)
  pelo7_unity_targets(targets)
  set(whole)
  set(archives)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR target_dir MATCHES "^${CMAKE_SOURCE_DIR}/tools/")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -fvisibility=default -fno-semantic-interposition)
    list(APPEND archives ${target})
    if(NOT target IN_LIST PELO7_SHARED_TEST_ARCHIVE_ONLY)
      list(APPEND whole $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/pelo7_test_libraries.cpp
    "// Every object of the driver's libraries is linked in whole.\n")
  add_library(pelo7_test_libraries SHARED ${CMAKE_BINARY_DIR}/pelo7_test_libraries.cpp)
  target_link_options(pelo7_test_libraries PRIVATE
    -Wl,--whole-archive ${whole} -Wl,--no-whole-archive -Wl,--compress-debug-sections=zlib)
  target_link_libraries(pelo7_test_libraries PRIVATE ${archives})
  set(shared_sources)
  foreach(archive IN LISTS archives)
    pelo7_target_sources(${archive} sources)
    list(APPEND shared_sources ${sources})
  endforeach()
  pelo7_collect_targets(${CMAKE_SOURCE_DIR} all_targets)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR target MATCHES "^pelo7_test_pch")
      continue()
    endif()
    get_target_property(options ${target} LINK_OPTIONS)
    if(options MATCHES "--wrap=")
      continue()
    endif()
    set(other_build OFF)
    pelo7_linked_targets(${target} linked)
    foreach(library IN LISTS linked)
      if(NOT library IN_LIST archives)
        pelo7_target_sources(${library} sources)
        foreach(source IN LISTS sources)
          if(source IN_LIST shared_sources)
            set(other_build ON)
          endif()
        endforeach()
      endif()
    endforeach()
    if(other_build)
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT libraries)
      set(libraries)
    endif()
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES pelo7_test_libraries ${libraries})
  endforeach()
endfunction()

# The sources of a target as absolute paths.
function(pelo7_target_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(paths)
  if(NOT sources OR NOT target_dir)
    set(sources)
  endif()
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The library targets a target links, directly or through what they link.
function(pelo7_linked_targets target out)
  set(found)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(type ${current} TYPE)
    set(libraries)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND libraries ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND libraries ${interface})
    endif()
    foreach(library IN LISTS libraries)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" library "${library}")
      if(TARGET ${library} AND NOT library IN_LIST found)
        get_target_property(aliased ${library} ALIASED_TARGET)
        if(aliased)
          set(library ${aliased})
        endif()
        if(NOT library IN_LIST found)
          list(APPEND found ${library})
          list(APPEND pending ${library})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# What a target's compiles depend on beyond its sources: its own options,
# definitions, include folders and code-generation properties, and what the
# libraries it links add to them (each value once, whichever library adds it).
function(pelo7_compile_signature target out)
  set(signature)
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FEATURES
                   POSITION_INDEPENDENT_CODE CXX_STANDARD CXX_EXTENSIONS CXX_VISIBILITY_PRESET
                   VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    list(APPEND signature "${property}=${value}")
  endforeach()
  pelo7_linked_targets(${target} linked)
  foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
    set(values)
    foreach(library IN LISTS linked)
      get_target_property(value ${library} ${property})
      if(value)
        list(APPEND values ${value})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES values)
    list(SORT values)
    list(APPEND signature "${property}=${values}")
  endforeach()
  string(SHA1 signature "${signature}")
  set(${out} ${signature} PARENT_SCOPE)
endfunction()

# The context header precompiled (PELO7_DRIVER_PCH_TARGETS): a header
# precompiled with other options is not used, so each library precompiles
# it only where no library before it in the list compiles with the same
# options, and reuses that one's otherwise (of the eleven, all but the
# texture library, whose products are never fused, compile alike).
function(pelo7_apply_driver_pch)
  set(makers)
  set(maker_signatures)
  foreach(target IN LISTS PELO7_DRIVER_PCH_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    pelo7_compile_signature(${target} signature)
    list(FIND maker_signatures ${signature} index)
    if(index GREATER_EQUAL 0)
      list(GET makers ${index} maker)
      target_precompile_headers(${target} REUSE_FROM ${maker})
    else()
      target_precompile_headers(${target} PRIVATE ${PELO7_DRIVER_PCH_HEADERS})
      list(APPEND makers ${target})
      list(APPEND maker_signatures ${signature})
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS PELO7_DRIVER_PCH_SKIP)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${target_dir}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
    # ccache caches sources built on a precompiled header only with these
    # relaxations. A precompiled header records the absolute paths of the
    # headers it holds, so these compiles are keyed on absolute paths: with
    # the base directory's relative keys, another checkout's header would
    # be reused and its headers included beside this tree's own.
    if(CCACHE_PROGRAM)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;--unset=CCACHE_BASEDIR;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
    endif()
  endforeach()
endfunction()

# Called once at the end of the top-level list file, after every folder.
function(pelo7_apply_build_speedups)
  if(COMMAND pelo7_apply_test_pch)
    pelo7_apply_test_pch()
    pelo7_apply_test_unity()
  endif()
  if(PELO7_SHARED_TEST_LIBRARIES)
    pelo7_apply_shared_test_libraries()
  endif()
  # After the shared test libraries, which add options of their own to the
  # libraries.
  if(PELO7_DRIVER_PCH)
    pelo7_apply_driver_pch()
  endif()
  if(NOT PELO7_UNITY_BUILD)
    return()
  endif()
  pelo7_unity_targets(targets)
  set(unity_targets)
  set(static_libraries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      list(APPEND unity_targets ${target})
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND static_libraries ${target})
    endif()
  endforeach()
  # A source that defines a macro before its includes (PELO7_DRIVER_PCH_SKIP)
  # must be the first to include the headers: it is compiled alone too.
  pelo7_make_unity_batches(${PELO7_UNITY_BATCH_SIZE} TARGETS ${unity_targets}
    SKIP ${PELO7_UNITY_SKIP} ${PELO7_DRIVER_PCH_SKIP})
  # An executable that needs one source of a batch links the whole batch,
  # and with it what the batch's other sources call: each executable of the
  # tree (tests, benchmarks, tools) may draw on every unity library (an
  # archive gives only the objects asked for). Only the archives are added,
  # not their compile definitions.
  list(TRANSFORM static_libraries REPLACE "(.+)" "$<LINK_ONLY:\\1>")
  # The precompiled headers' executables (cmake/Pelo7Test.cmake) use none
  # of them.
  pelo7_collect_targets(${CMAKE_SOURCE_DIR} all_targets)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target MATCHES "^pelo7_test_pch")
      target_link_libraries(${target} PRIVATE ${static_libraries})
    endif()
  endforeach()
endfunction()

# Links the shared library TARGET so that every name it leaves undefined is
# defined by a library it needs (-z defs). In a tree of libFuzzer targets
# every object calls libFuzzer's coverage callbacks, and clang's sanitizer
# runtimes are linked into executables alone: only the executable that loads
# the library defines those names. There the link leaves them undefined, and
# a check after it fails on any other name no needed library defines.
function(pelo7_link_all_defined target)
  if(PELO7_FUZZ_TARGETS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check_undefined_names.sh $<TARGET_FILE:${target}>
      VERBATIM)
  else()
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
