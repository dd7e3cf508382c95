# pelo7-glsl: the GLSL front end on the command line, and the session
# library its tests, fuzz target and benchmarks share.
add_library(pelo7_glsl_session STATIC ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_session.cpp)
target_include_directories(pelo7_glsl_session PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7_glsl_session PUBLIC pelo7_glsl_frontend)

# A compiled stage's or linked program's IL and its native code through the
# back end, for the command line and the end-to-end tests.
add_library(pelo7_glsl_native STATIC
  ${CMAKE_CURRENT_LIST_DIR}/glsl/driver_extension_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_il.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_native.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_native_listing.cpp)
target_include_directories(pelo7_glsl_native PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7_glsl_native PUBLIC pelo7_glsl_session pelo7_dri_entry
                      pelo7_glsl_codegen pelo7_sim_il)

# ARB program texts compiled on a context of a simulated device, for the
# command line and the ARB fuzz target; executables that link it carry the
# simulated kernel driver.
add_library(pelo7_arb_session STATIC ${CMAKE_CURRENT_LIST_DIR}/glsl/arb_session.cpp)
target_include_directories(pelo7_arb_session PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7_arb_session PUBLIC pelo7_dri_entry simkernel_client)

add_executable(pelo7-glsl
  ${CMAKE_CURRENT_LIST_DIR}/glsl/pelo7_glsl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/arb_cli.cpp)
target_include_directories(pelo7-glsl PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7-glsl PRIVATE pelo7_glsl_native pelo7_arb_session)
target_link_options(pelo7-glsl PRIVATE -Wl,--no-as-needed $<TARGET_FILE:simkernel> -Wl,--as-needed)
add_dependencies(pelo7-glsl simkernel)

# pelo7-glsl-fuzz: generated programs through the whole shader compiler,
# checked against the IL and EU interpreters.
add_library(pelo7_glsl_fuzz STATIC
  ${CMAKE_SOURCE_DIR}/tests/fuzz/glsl_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glsl/glsl_fuzz_oracle.cpp)
target_include_directories(pelo7_glsl_fuzz PUBLIC ${CMAKE_SOURCE_DIR})
# The simulated GPU's tessellator gives a generated evaluation program its
# domain points.
target_link_libraries(pelo7_glsl_fuzz PUBLIC pelo7_glsl_native pelo7_sim_eu pelo7_sim_il
                                             pelo7_sim_gpu)

add_executable(pelo7-glsl-fuzz ${CMAKE_CURRENT_LIST_DIR}/glsl/pelo7_glsl_fuzz.cpp)
target_include_directories(pelo7-glsl-fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(pelo7-glsl-fuzz PRIVATE pelo7_glsl_fuzz)
