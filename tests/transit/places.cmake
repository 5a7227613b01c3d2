# target_sources(transit_tests PRIVATE ...) for the place finder's tests
