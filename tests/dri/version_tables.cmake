# Version table, context requests and context limits (unit).
pelo7_add_test(dri_context_request_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_request_test.cpp
  LIBS pelo7_dri_entry)
