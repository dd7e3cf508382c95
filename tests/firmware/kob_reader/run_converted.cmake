# Rewrites a copy of KOB_parser_read.o with the 200 KiB converter, links the
# copy into the 32-bit harness built for the converted block and runs it.
# The default converter, built for another splash size, must not find the
# block and must leave its copy untouched.

file(MAKE_DIRECTORY ${WORKDIR})
set(converted ${WORKDIR}/KOB_parser_read_converted.o)
set(untouched ${WORKDIR}/KOB_parser_read_untouched.o)
file(COPY_FILE ${OBJECT} ${converted})
file(COPY_FILE ${OBJECT} ${untouched})

execute_process(COMMAND ${CONVERTER_DEFAULT} ${FIXTURE} ${untouched}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT out MATCHES "ERROR: [^\n]* did not contain the KOB data storage\n")
  message(FATAL_ERROR "default converter found a 200 KiB block (status ${rc}):\n${out}")
endif()
file(SHA256 ${OBJECT} original_hash)
file(SHA256 ${untouched} untouched_hash)
if(NOT original_hash STREQUAL untouched_hash)
  message(FATAL_ERROR "the default converter changed an image it had no block for")
endif()

execute_process(COMMAND ${CONVERTER} ${FIXTURE} ${converted}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "200 KiB converter failed (status ${rc}):\n${out}")
endif()

set(harness ${WORKDIR}/kob_reader_harness_converted)
execute_process(COMMAND ${CC} -m32 -static -no-pie ${HARNESS_OBJECT} ${converted} -o ${harness}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking the converted object failed")
endif()
execute_process(COMMAND ${QEMU} ${harness} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "harness on the converted block failed (status ${rc})")
endif()
