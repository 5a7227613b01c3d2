# Feed reading, timetable, footpaths, search and journeys.
target_sources(trelvanto_transit PRIVATE
  types.h types.cpp text.h
  gtfs/csv.h gtfs/csv.cpp
  gtfs/source.h gtfs/source.cpp
  gtfs/feed.h gtfs/report.cpp gtfs/reader.h gtfs/reader.cpp gtfs/reader_optional.cpp
  timetable.h timetable.cpp builder.cpp footpaths.cpp
  query.h
  mode.h mode.cpp
  journey.h journey.cpp assemble.h
  search.h search.cpp connection_scan.h connection_scan.cpp huge_pages.h huge_pages.cpp
  snapshot.h snapshot.cpp snapshot_archive.h snapshot_cache.h snapshot_cache.cpp
)
target_link_libraries(trelvanto_transit PUBLIC PkgConfig::LIBZIP)
