# Clean-up of one executable's LibreOffice tests: ends their warm instance and removes the
# temporary folder it lived in. -DDEVTOOL=velmar-devtool -DAPP=folder
if(EXISTS "${APP}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VELMAR_APP_DIR=${APP} ${DEVTOOL} office stop
                  RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${APP}")
endif()
