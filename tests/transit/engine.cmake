# The engine's tests: CSV, feeds, timetable, search, and the reference answers.
target_sources(transit_tests PRIVATE
  mini_feed.h
  csv_test.cpp
  search_test.cpp
  feed_test.cpp
  reference_test.cpp
  differential_test.cpp
)
