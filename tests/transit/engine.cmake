# The engine's tests: CSV, feeds, timetable, search, and the reference answers.
target_sources(transit_tests PRIVATE
  mini_feed.h
  csv_test.cpp
  mode_test.cpp
  search_test.cpp
  feed_test.cpp
  reference_test.cpp
  differential_test.cpp
  fault_test.cpp
  snapshot_test.cpp
)

# The command-line tool's batch mode, end to end, on the reference queries.
add_test(NAME plan_batch_queens_reference
  COMMAND ${CMAKE_COMMAND} -DPLAN=$<TARGET_FILE:trelvanto-plan> -DDATA=${TRELVANTO_DATA_DIR}
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/plan_batch_out.csv -P ${CMAKE_CURRENT_SOURCE_DIR}/plan_batch_check.cmake)
set_tests_properties(plan_batch_queens_reference PROPERTIES TIMEOUT ${TRELVANTO_TEST_TIMEOUT} LABELS data
  SKIP_REGULAR_EXPRESSION "skipped: shared test data missing")

# The same tool on the built-in network: the river and the lines' hours.
add_test(NAME plan_builtin_river_and_hours
  COMMAND ${CMAKE_COMMAND} -DPLAN=$<TARGET_FILE:trelvanto-plan>
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/plan_builtin_out -P ${CMAKE_CURRENT_SOURCE_DIR}/plan_builtin_check.cmake)
set_tests_properties(plan_builtin_river_and_hours PROPERTIES TIMEOUT ${TRELVANTO_TEST_TIMEOUT})
