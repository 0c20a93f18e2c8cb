# One ctest entry per run of an end-to-end driver under Wine:
#   veloriant_e2e_runs(<driver> <test prefix> <Wine prefix> <name> <gtest filter> ...)
# The tests find panels and companions by title and class: a Wine prefix of
# their own (one window system) keeps other tests' windows out of sight, and
# the lock keeps the runs from each other's. Each run bounds its own waits.
function(veloriant_e2e_runs driver prefix wineprefix)
  set(runs ${ARGN})
  list(LENGTH runs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET runs ${i} name)
    list(GET runs ${j} filter)
    add_test(NAME ${prefix}_${name} COMMAND ${driver} --gtest_filter=${filter})
    set_tests_properties(${prefix}_${name} PROPERTIES
      RESOURCE_LOCK desktop
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      TIMEOUT 600
      ENVIRONMENT "WINEPREFIX=${wineprefix}")
  endforeach()
endfunction()
