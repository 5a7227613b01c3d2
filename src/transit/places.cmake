# Place finder and the built-in Budapest network.
target_sources(trelvanto_transit PRIVATE
  places.cpp
  places.h
  places_text.cpp
  places_text.h
)
include(builtin/builtin.cmake)
