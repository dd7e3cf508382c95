# pelo7-probe: the README's main command (scripts/probe runs it).
if(CMAKE_SCRIPT_MODE_FILE)
  # Run as the check below: the probe of family 9 succeeds and its GLSL
  # triangle draws with the compiled vertex and fragment kernels in one
  # batch, its fragment kernel declaring and writing render target 0 alone;
  # it writes the picture of the drawable.
  execute_process(COMMAND ${PROBE} --family 9 RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the probe failed (${status}):\n${out}")
  endif()
  string(FIND "${out}" "\n    GLSL triangle\n" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "no GLSL triangle:\n${out}")
  endif()
  string(SUBSTRING "${out}" ${begin} -1 glsl)
  foreach(stage vertex fragment)
    if(NOT glsl MATCHES "\n      ${stage} stage +compiled, [0-9]+ bytes of native code\n")
      message(FATAL_ERROR "the ${stage} stage is not the compiled kernel:\n${glsl}")
    endif()
  endforeach()
  set(draw "\n    GLSL glDrawArrays \\+ glFlush +1 batches, [0-9]+ bytes\n")
  if(NOT glsl MATCHES "${draw}(     [^\n]*\n)*     [^\n]* primitive")
    message(FATAL_ERROR "the GLSL draw is not one batch with its primitive:\n${glsl}")
  endif()
  if(NOT glsl MATCHES "\n      render targets +0 storage\n")
    message(FATAL_ERROR "the fragment kernel's render targets are not target 0 alone:\n${glsl}")
  endif()
  # The picture of the drawable after the draws, with the checksum of its
  # pixels.
  if(NOT out MATCHES "\n    picture +([^\n]*/pelo7-probe-family-9\\.png), 64x48, pixel checksum [0-9A-F]+\n")
    message(FATAL_ERROR "no picture of the 64 x 48 drawable:\n${out}")
  endif()
  if(NOT EXISTS "${CMAKE_MATCH_1}")
    message(FATAL_ERROR "the picture ${CMAKE_MATCH_1} was not written")
  endif()
  return()
endif()
find_package(PNG REQUIRED)
add_executable(pelo7-probe ${CMAKE_CURRENT_LIST_DIR}/probe.cpp ${CMAKE_CURRENT_LIST_DIR}/probe_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probe_limits.cpp ${CMAKE_CURRENT_LIST_DIR}/probe_picture.cpp)
target_include_directories(pelo7-probe PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7-probe PRIVATE PNG::PNG)
pelo7_link_sim_loader(pelo7-probe pelo7_sim_loader)
if(PELO7_BUILD_TESTS)
  add_test(NAME probe.glsl_triangle_runs_the_compiled_kernels
           COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:pelo7-probe>
                   -P ${CMAKE_CURRENT_LIST_FILE})
endif()
