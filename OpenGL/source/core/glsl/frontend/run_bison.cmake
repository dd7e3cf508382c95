# Generates the parser and checks that the grammar has exactly the conflicts
# its resolutions rely on (bison's %expect cannot state reduce/reduce
# conflicts outside GLR parsers).
execute_process(
  COMMAND ${BISON} -o ${OUTPUT} --defines=${HEADER} ${INPUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE messages)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bison failed:\n${messages}")
endif()
string(REGEX MATCH "([0-9]+) shift/reduce" sr "${messages}")
set(sr_count "${CMAKE_MATCH_1}")
string(REGEX MATCH "([0-9]+) reduce/reduce" rr "${messages}")
set(rr_count "${CMAKE_MATCH_1}")
if(NOT sr_count STREQUAL "${EXPECT_SR}" OR NOT rr_count STREQUAL "${EXPECT_RR}")
  file(REMOVE ${OUTPUT} ${HEADER})
  message(FATAL_ERROR "grammar conflicts: ${sr_count} shift/reduce (expected ${EXPECT_SR}), "
                      "${rr_count} reduce/reduce (expected ${EXPECT_RR})\n${messages}")
endif()
