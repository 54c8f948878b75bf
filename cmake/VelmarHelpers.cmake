include(GoogleTest)

# Tests that run LibreOffice share one warm instance in a temporary folder of
# this build (VELMAR_OFFICE_TEST_APP in their environment), take turns on it,
# and the fixture's clean-up ends it; they carry the label libreoffice, so
# `ctest -L libreoffice` runs them alone and `-LE libreoffice` leaves them out.
string(MD5 _velmar_office_key "${CMAKE_BINARY_DIR}")
set(VELMAR_OFFICE_TEST_APP "/tmp/velmar-office-${_velmar_office_key}")
set(VELMAR_OFFICE_TEST_ENV "VELMAR_OFFICE_TEST_APP=${VELMAR_OFFICE_TEST_APP}")
set(VELMAR_OFFICE_TEST_PROPERTIES RESOURCE_LOCK libreoffice FIXTURES_REQUIRED velmar_office)

# velmar_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV K=V ...]
#                 [LABEL label] [PROPERTIES P V ...])
# One GoogleTest executable; every TEST becomes its own CTest test, labelled
# with LABEL or else the name of the test folder (devices, partners, ...), so
# CI can run a part of the suite with `ctest -L`.
function(velmar_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS;ENV;PROPERTIES" ${ARGN})
  if(NOT T_LABEL)
    get_filename_component(T_LABEL ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # gtest_discover_tests keeps only the first entry of a list-valued
  # ENVIRONMENT property, so the variables travel on the command line instead:
  # the test runs (and is listed) through `env VAR=VALUE ...`.
  set(launcher /usr/bin/env "VELMAR_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      "VELMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 120 LABELS ${T_LABEL} ${T_PROPERTIES})
endfunction()

# Glob helper for folders whose sources are all one library.
function(velmar_glob_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Stops the configure step when a folder holds a source that no target of
# the calling directory lists, or a leftover list fragment: with explicit
# lists a forgotten file would otherwise just not be built.
function(velmar_require_listed_sources)
  # Without Qt the Qt units and their tests are left out on purpose; the
  # Qt build, which CI always makes first, checks the lists.
  if(NOT VELMAR_WITH_QT)
    return()
  endif()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(listed)
  foreach(t ${targets})
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    foreach(s ${srcs})
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${tdir} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND listed ${abs})
    endforeach()
  endforeach()
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.cmake)
    foreach(f ${found})
      if(f MATCHES "\\.cmake$")
        message(FATAL_ERROR "${f}: list fragments are gone, declare it in ${dir}/CMakeLists.txt")
      endif()
      if(NOT f IN_LIST listed)
        message(FATAL_ERROR "${f} is in no list of ${dir}/CMakeLists.txt: add it to its unit's list")
      endif()
    endforeach()
  endforeach()
endfunction()
