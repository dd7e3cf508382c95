# pelo7-glsl --help prints the usage on standard output and exits 0; an
# unknown option prints it on standard error and exits 2.
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: pelo7-glsl .*--link\\] FILE\\.\\.\\.\n" OR
   NOT err STREQUAL "")
  message(FATAL_ERROR "pelo7-glsl --help (${rc}):\n${out}\nstderr:\n${err}")
endif()
execute_process(COMMAND ${CLI} --nonsense OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "unknown option --nonsense\nusage: pelo7-glsl ")
  message(FATAL_ERROR "pelo7-glsl --nonsense (${rc}):\n${out}\nstderr:\n${err}")
endif()
