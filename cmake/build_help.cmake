# Builds the program's own help file from the topic sources: each file of
# help/ becomes one entry, added by the program itself.
file(GLOB topics RELATIVE ${HELP_DIR} ${HELP_DIR}/*)
file(REMOVE ${OUT} ${OUT}.tmp)
get_filename_component(out_dir ${OUT} DIRECTORY)
set(work ${out_dir}/help_build)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
foreach(t ${topics})
  configure_file(${HELP_DIR}/${t} ${work}/${t} COPYONLY)
endforeach()
execute_process(COMMAND ${YOL} OAN ZARERAVA.RAV WORKING_DIRECTORY ${work}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ZARERAVA.RAV failed (${rc})")
endif()
file(RENAME ${work}/ZARERAVA.RAV ${OUT})
