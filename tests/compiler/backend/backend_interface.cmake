# Shader container and shader blob.
pelo7_add_test(pelo7_compiler_backend_interface_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_shader_blob_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_interface_shader_container_test.cpp
  LIBS pelo7_compiler_backend)
