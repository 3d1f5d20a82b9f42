# A second configure and build with nothing changed must not build or embed the front end again
# (compressing it takes seconds of every start). Run as
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -P no_change_build.cmake
# The first build brings the tree up to date; the log of the configure and build after it is read.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(log "${out}${err}" PARENT_SCOPE)
endfunction()

run("the first build" ${CMAKE_COMMAND} --build ${BUILD_DIR} --target quip_embed_ui)
run("the second configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR})
set(second "${log}")
run("the second build" ${CMAKE_COMMAND} --build ${BUILD_DIR} --target quip_embed_ui)
string(APPEND second "${log}")
foreach(step "Embedding the front end" "Building the front end")
  string(FIND "${second}" "${step}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The build with nothing changed ran \"${step}\":\n${second}")
  endif()
endforeach()
message(STATUS "Nothing was built or embedded again.")
