# target_sources(trelvanto_transit PRIVATE ...) for the place finder and the built-in network
