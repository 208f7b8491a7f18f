# Runs TOOL over SCRIPT twice at SCALE, over the bare view and with --window, each into a
# folder of its own under OUT, and requires the PNG NAME.png of both runs to be the same
# bytes.
foreach(mode view window)
  set(args ${SCRIPT} --out ${OUT}/${mode} --scale ${SCALE})
  if(mode STREQUAL "window")
    list(APPEND args --window)
  endif()
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${mode} run failed (${rc}): ${err}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/view/${NAME}.png ${OUT}/window/${NAME}.png
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${NAME}.png differs between the view and the window at scale ${SCALE}")
endif()
