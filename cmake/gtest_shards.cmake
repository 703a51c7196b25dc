# SPDX-License-Identifier: GPL-3.0-or-later
# How a GoogleTest program becomes CTest tests. By default every test case is a
# CTest test of its own (one process each), which names a failure exactly. With
# VENDRIX_TEST_SHARDS=N the program runs as N shards instead, each one process
# through GoogleTest's own sharding: a sanitizer build spends most of a second
# starting each process, which over a thousand cases costs more than the tests.
set(VENDRIX_TEST_SHARDS 0 CACHE STRING "Run each GoogleTest program as this many CTest shards (0: one test per case)")

# vendrix_add_gtests(<target> [ENVIRONMENT <var=value>...] [TIMEOUT <seconds>])
function(vendrix_add_gtests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  if(VENDRIX_TEST_SHARDS GREATER 0)
    math(EXPR last "${VENDRIX_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      set(name ${target}_shard_${index}_of_${VENDRIX_TEST_SHARDS})
      add_test(NAME ${name} COMMAND ${target})
      # No skip expression here: a shard with a skipped case still passes or
      # fails on the cases it ran.
      # COST: the shards start before the short single-program tests.
      set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST 1000
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${VENDRIX_TEST_SHARDS};GTEST_SHARD_INDEX=${index};${ARG_ENVIRONMENT}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
