# target_sources(transit_tests PRIVATE ...) for the engine's tests
