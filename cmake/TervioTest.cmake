# tervio_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [DEFINES <defs...>]
#                 [ENV <VAR=value...>] [PROPERTIES <property value...>]): one GoogleTest executable
# whose cases CTest lists one by one (or runs in TERVIO_TEST_SHARDS shards), under one label:
# `unit` (a module alone, in seconds), `service` (a module against the local stand-in),
# `blackbox` (the built program) or `e2e` (the built program against the stand-in).
# `ctest -L unit` runs the unit tests alone.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

set(TERVIO_TEST_LABELS unit service blackbox e2e)

# Where each start of a test program is dear (sanitizers, an emulator), CTest can run every
# program as a few shards of its cases instead of once per case.
set(TERVIO_TEST_SHARDS 0 CACHE STRING
    "Run each GoogleTest program as this many CTest tests (0: one CTest test per case)")

function(tervio_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;DEFINES;ENV;PROPERTIES" ${ARGN})
  if(NOT ARG_LABEL IN_LIST TERVIO_TEST_LABELS)
    message(FATAL_ERROR "tervio_add_test(${name}): LABEL must be one of ${TERVIO_TEST_LABELS}")
  endif()
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tervio::test_support tervio::warnings
                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  list(APPEND ARG_PROPERTIES LABELS ${ARG_LABEL})
  # Under wine, stand-ins come from the host that the fixture of tests/support starts.
  if(WIN32)
    list(APPEND ARG_PROPERTIES FIXTURES_REQUIRED tervio_standin_host)
  endif()
  if(TERVIO_TEST_SHARDS GREATER 0)
    math(EXPR last "${TERVIO_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      add_test(NAME ${name}/shard${index} COMMAND ${name})
      set_tests_properties(${name}/shard${index} PROPERTIES ${ARG_PROPERTIES} ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${TERVIO_TEST_SHARDS};GTEST_SHARD_INDEX=${index};${ARG_ENV}")
    endforeach()
    return()
  endif()
  # An empty ENVIRONMENT would vanish from the list and take the next word as its value.
  if(ARG_ENV)
    list(APPEND ARG_PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
  # Discovery at test time, so a cross build lists its cases through the emulator only when the
  # tests run. NO_PRETTY_VALUES: a case named by its table entry keeps that name alone, without the
  # printed parameter.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()
