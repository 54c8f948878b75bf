# The seams every unit is built on: clocks, executors, background calls, processes.
velmar_add_test(NAME test_Executor SOURCES Executor_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_Process SOURCES Process_test.cpp LIBS velmar_common)
if(TARGET velmar_common_qt)
  velmar_add_test(NAME test_QtExecutor SOURCES QtExecutor_test.cpp
                  LIBS velmar_common_qt ENV QT_QPA_PLATFORM=offscreen)
endif()
