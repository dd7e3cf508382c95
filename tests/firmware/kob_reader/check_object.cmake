# Build check of KOB_parser_read.o: an ELF32 i386 relocatable object whose
# only undefined symbol is gfx_malloc, whose data section is exactly one
# 205,328-byte block, and which declares RET_VALS and fd as 4-byte commons.
# Usage: cmake -DOBJECT=... -DNM=... -DREADELF=... -P check_object.cmake

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run(header ${READELF} -h ${OBJECT})
foreach(want "Class:[ ]+ELF32" "Type:[ ]+REL " "Machine:[ ]+Intel 80386")
  if(NOT header MATCHES "${want}")
    message(FATAL_ERROR "object header lacks '${want}':\n${header}")
  endif()
endforeach()

run(undefined ${NM} -u ${OBJECT})
string(REGEX REPLACE "[ \t]+U[ \t]+" "" undefined "${undefined}")
string(STRIP "${undefined}" undefined)
if(NOT undefined STREQUAL "gfx_malloc")
  message(FATAL_ERROR "undefined symbols other than gfx_malloc:\n${undefined}")
endif()

run(symbols ${NM} -S ${OBJECT})
foreach(name RET_VALS fd)
  if(NOT symbols MATCHES "[0-9a-f]+ 00000004 C ${name}\n")
    message(FATAL_ERROR "${name} is not a 4-byte common symbol:\n${symbols}")
  endif()
endforeach()

run(sections ${READELF} -S -W ${OBJECT})
if(NOT sections MATCHES "\\.data[ ]+PROGBITS[ ]+[0-9a-f]+ [0-9a-f]+ 032210 ")
  message(FATAL_ERROR "the data section is not one 205328-byte block:\n${sections}")
endif()
message(STATUS "KOB_parser_read.o: ELF32 i386 relocatable, needs only gfx_malloc")
