# Turns the editable form (flat ODF) into the Word 97 template the program hands to the word
# processor. Run as: cmake -DSOFFICE=... -DSOURCE=... -DOUTPUT=... -DWORK=... -P make_template.cmake
# The office runs headless with a profile of its own in WORK, so that it neither meets the user's
# office nor leaves anything behind; the result is the same byte for byte on every run.
foreach(_var SOFFICE SOURCE OUTPUT WORK)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "make_template.cmake: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/profile" "${WORK}/out")
get_filename_component(_name "${SOURCE}" NAME_WE)
execute_process(
  COMMAND "${SOFFICE}" --headless --norestore --nologo --nolockcheck
          "-env:UserInstallation=file://${WORK}/profile"
          --convert-to "dot:MS Word 97 Vorlage" --outdir "${WORK}/out" "${SOURCE}"
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error
  TIMEOUT 300)
if(NOT _result EQUAL 0 OR NOT EXISTS "${WORK}/out/${_name}.dot")
  message(FATAL_ERROR "The template could not be made from ${SOURCE} (${_result}):\n${_output}\n${_error}")
endif()
file(COPY_FILE "${WORK}/out/${_name}.dot" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK}")
