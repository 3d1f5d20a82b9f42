# Runs `npm run build` in the front end's folder (cmake -DUI_DIR=... -P build_ui.cmake). A front
# end that fails to build does not stop the shell's build: the last good ui/dist (or the
# placeholder page) is embedded and the failure is reported as a warning.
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
  message(WARNING "The front end did not build (npm run build: ${rc}); embedding the previous build or the placeholder.\n${tail}")
endif()
