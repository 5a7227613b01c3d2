# The place finder's tests and the built-in network's.
target_sources(transit_tests PRIVATE
  builtin_test.cpp
  places_rank_test.cpp
  places_test.cpp
  places_text_test.cpp
)
