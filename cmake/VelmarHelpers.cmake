include(GoogleTest)

# Temporary folders of the tests live in memory where the machine has a
# tmpfs: the program's stores sync every write to disk, as they must on a
# site, and on a busy disk those syncs, not the code, set a test's pace.
# -DVELMAR_TEST_TMPDIR=folder chooses another folder; empty keeps TMPDIR.
if(NOT DEFINED VELMAR_TEST_TMPDIR AND IS_DIRECTORY /dev/shm)
  set(VELMAR_TEST_TMPDIR /dev/shm)
endif()
set(VELMAR_TEST_TMPDIR "${VELMAR_TEST_TMPDIR}" CACHE PATH "Temporary folder of the tests")
set(VELMAR_TEST_TMPDIR_ENV)
if(VELMAR_TEST_TMPDIR)
  set(VELMAR_TEST_TMPDIR_ENV "TMPDIR=${VELMAR_TEST_TMPDIR}")
endif()

# The C library's allocator gives freed memory back to the kernel as soon as
# the heap's top passes 128 KiB or so, and takes blocks over that size
# straight from the kernel. Every ticket the tests print runs a compressor
# whose state is just over that size, so each entry of each workbook cost a
# map, its page faults, and an unmap that stops every processor the test ran
# on: about a quarter of a lane test's time on a virtual machine. Test
# processes and the programs they start keep their freed memory instead, and
# their threads share one heap rather than mapping one each (a lane test
# starts a dozen threads).
# The allocator of the sanitizer builds ignores the setting; the programs on
# a site run without it.
set(VELMAR_TEST_MALLOC_ENV
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1")

# Tests that run LibreOffice (flag OFFICE) get the label libreoffice, so
# `ctest -L libreoffice` runs them alone and `-LE libreoffice` leaves them out.
# The tests of one executable share one warm instance in a temporary folder of
# their own (VELMAR_OFFICE_TEST_APP in their environment) and take turns on
# it; the executables run side by side, each on its instance and profile, and
# a clean-up test per executable ends its instance.
string(MD5 _velmar_office_key "${CMAKE_BINARY_DIR}")
if(VELMAR_TEST_TMPDIR)
  set(VELMAR_OFFICE_TEST_ROOT "${VELMAR_TEST_TMPDIR}/velmar-office-${_velmar_office_key}")
else()
  set(VELMAR_OFFICE_TEST_ROOT "/tmp/velmar-office-${_velmar_office_key}")
endif()

# velmar_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV K=V ...]
#                 [LABEL label] [PROPERTIES P V ...] [OFFICE])
# One GoogleTest executable; every TEST becomes its own CTest test, labelled
# with LABEL or else the name of the test folder (devices, partners, ...), so
# CI can run a part of the suite with `ctest -L`.
function(velmar_add_test)
  cmake_parse_arguments(T "OFFICE" "NAME;LABEL" "SOURCES;LIBS;ENV;PROPERTIES" ${ARGN})
  if(T_OFFICE)
    set(T_LABEL libreoffice)
    set(office_app "${VELMAR_OFFICE_TEST_ROOT}-${T_NAME}")
    list(APPEND T_ENV "VELMAR_OFFICE_TEST_APP=${office_app}")
    list(APPEND T_PROPERTIES RESOURCE_LOCK office_${T_NAME} FIXTURES_REQUIRED office_${T_NAME})
    add_test(NAME ${T_NAME}_office_stop
             COMMAND ${CMAKE_COMMAND} -DDEVTOOL=$<TARGET_FILE:velmar-devtool> -DAPP=${office_app}
                     -P ${CMAKE_SOURCE_DIR}/cmake/StopOffice.cmake)
    set_tests_properties(${T_NAME}_office_stop PROPERTIES FIXTURES_CLEANUP office_${T_NAME}
                         LABELS libreoffice RESOURCE_LOCK office_${T_NAME})
  endif()
  if(NOT T_LABEL)
    get_filename_component(T_LABEL ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VELMAR_TESTS_${T_LABEL} ${T_NAME})
  set_property(GLOBAL APPEND PROPERTY VELMAR_TEST_LABELS ${T_LABEL})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 120 LABELS ${T_LABEL} ${T_PROPERTIES})
  # gtest_discover_tests keeps only the first entry of a list-valued
  # ENVIRONMENT property, so the environment is set by a file of our own that
  # ctest reads after the discovered tests. It used to travel on the command
  # line through `env VAR=VALUE ...`, but that is one more program started
  # per test, and starting programs is what the suite spends its time on.
  set(test_env "VELMAR_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "VELMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      ${VELMAR_TEST_TMPDIR_ENV} ${VELMAR_TEST_MALLOC_ENV} ${T_ENV})
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${env_file}"
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${test_env}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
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

# Every target below dir: a NOLINT before each include of a unity source.
function(velmar_mark_unity_includes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    set_property(TARGET ${t} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
                 "// NOLINTNEXTLINE(bugprone-suspicious-include)")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    velmar_mark_unity_includes(${d})
  endforeach()
endfunction()

# A target tests_LABEL for each test label: that label's test executables and
# every program of bin/ that a test may start, so a build that runs only some
# labels (the ThreadSanitizer step of CI) builds only what they need.
function(velmar_add_label_targets)
  set(programs)
  velmar_collect_programs(${CMAKE_SOURCE_DIR} programs)
  get_property(labels GLOBAL PROPERTY VELMAR_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label ${labels})
    get_property(tests GLOBAL PROPERTY VELMAR_TESTS_${label})
    add_custom_target(tests_${label})
    add_dependencies(tests_${label} ${tests} ${programs})
  endforeach()
endfunction()

# The executables below dir that land in bin/, benchmarks left out.
function(velmar_collect_programs dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(where ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(type STREQUAL "EXECUTABLE" AND NOT where MATCHES "/tests$" AND NOT t MATCHES "^bench")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    velmar_collect_programs(${d} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
