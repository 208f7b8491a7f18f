# Runs TOOL --help: it must exit 0 with nothing on standard error, and its standard
# output must give every entry of OPTIONS a line of its own that starts with it, two
# spaces in, followed by its description.
execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "${TOOL} --help wrote to standard error: ${err}")
endif()
foreach(option ${OPTIONS})
  string(FIND "\n${out}" "\n  ${option} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TOOL} --help has no line for ${option}:\n${out}")
  endif()
endforeach()
