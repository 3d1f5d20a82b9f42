# Runs `npm run build` in the front end's folder (cmake -DUI_DIR=... -P build_ui.cmake). A front
# end that fails to build fails the build: embedding the previous ui/dist (or the placeholder
# page) instead would make an application whose page is not the one of its sources.
execute_process(COMMAND npm run build WORKING_DIRECTORY ${UI_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(LENGTH "${out}${err}" len)
  if(len GREATER 4000)
    math(EXPR start "${len} - 4000")
    string(SUBSTRING "${out}${err}" ${start} 4000 tail)
  else()
    set(tail "${out}${err}")
  endif()
  message(FATAL_ERROR "The front end did not build (npm run build: ${rc}).\n${tail}")
endif()
