# Feed reading, timetable, footpaths, search and journeys.
target_sources(trelvanto_transit PRIVATE
  types.h
  gtfs/csv.h
  gtfs/source.h
  gtfs/feed.h
  timetable.h
  query.h
  journey.h
  search.h
)
