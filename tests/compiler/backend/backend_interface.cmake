# Shader container and shader blob.
pelo7_add_test(pelo7_compiler_backend_interface_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_back_end_shader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_compile_target_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_shader_blob_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_shader_container_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_subroutine_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_variant_compile_test.cpp
  LIBS pelo7_compiler_ilopt pelo7_compiler_backend)

# Replays the shader blob fuzz corpus (the libFuzzer target itself is built
# by fuzz/run_fuzz.sh with clang).
pelo7_add_test(pelo7_compiler_blob_fuzz_corpus_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/blob_fuzz_corpus_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/blob_fuzz_input.cpp
  LIBS pelo7_compiler_backend)
target_compile_definitions(pelo7_compiler_blob_fuzz_corpus_tests PRIVATE
  PELO7_BLOB_FUZZ_CORPUS="${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus")
