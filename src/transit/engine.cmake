# target_sources(trelvanto_transit PRIVATE ...) for the feed reader, timetable and search
