# The built-in Budapest network: GTFS files written by generate.py from the line facts, compiled
# into the engine as C++ data, and Budapest's former and everyday place names (aliases.csv, kept
# by hand, a source on each row), which the place finder uses for every Budapest timetable.
set(TRELVANTO_BUILTIN_FILES
  agency.txt aliases.csv calendar.txt feed_info.txt frequencies.txt routes.txt stop_times.txt stops.txt
  transfers.txt trips.txt danube.csv bridges.csv
)
list(TRANSFORM TRELVANTO_BUILTIN_FILES PREPEND "${CMAKE_CURRENT_LIST_DIR}/" OUTPUT_VARIABLE _builtin_paths)
set(_builtin_cpp "${CMAKE_CURRENT_BINARY_DIR}/builtin_data.cpp")
add_custom_command(
  OUTPUT "${_builtin_cpp}"
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${_builtin_cpp}" "-DFILES=${_builtin_paths}"
          -P "${CMAKE_CURRENT_LIST_DIR}/embed.cmake"
  DEPENDS ${_builtin_paths} "${CMAKE_CURRENT_LIST_DIR}/embed.cmake"
  COMMENT "Embedding the built-in Budapest network"
  VERBATIM
)
target_sources(trelvanto_transit PRIVATE
  builtin/builtin_data.h
  builtin/builtin_feed.cpp
  builtin/builtin_feed.h
  "${_builtin_cpp}"
)
