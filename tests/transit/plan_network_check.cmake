# The command-line tool plans on two feeds as one network: a railway written here, whose station
# lies beside the city's "Vasútállomás" stops, and Kecskemét's buses, given their settlement with
# --area. Each transit leg names its feed and operator; "timetables" lists both feeds. The built-in
# network beside them, from Deák Ferenc tér. Then a feed
# that does not cover the day beside the city's, and the city's feed alone on a day it does not cover. Called by
# ctest with PLAN, DATA and OUT defined.
# The tool's JSON answer to the arguments after `what`, which names the run when it fails.
function(plan_json var what)
  execute_process(COMMAND "${PLAN}" ${ARGN} --json RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "trelvanto-plan ${what} failed (${rc}): ${err}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# The feed and operator of each ride of the first journey in a JSON answer, as "feed: agency".
function(first_journeys_rides json var)
  string(JSON legs LENGTH "${json}" journeys 0 legs)
  set(rides "")
  math(EXPR last "${legs} - 1")
  foreach(i RANGE ${last})
    string(JSON kind GET "${json}" journeys 0 legs ${i} kind)
    if(kind STREQUAL "transit")
      string(JSON feed GET "${json}" journeys 0 legs ${i} feed)
      string(JSON agency GET "${json}" journeys 0 legs ${i} agency)
      list(APPEND rides "${feed}: ${agency}")
    endif()
  endforeach()
  set(${var} "${rides}" PARENT_SCOPE)
endfunction()


set(city "${DATA}/kecskemet-2020/gtfs_kecskemet.zip")
if(NOT EXISTS "${city}")
  message("skipped: shared test data missing: ${city}")
  return()
endif()
set(ENV{XDG_CACHE_HOME} "${OUT}.cache")
file(REMOVE_RECURSE "${OUT}")
set(rail "${OUT}/mav")
file(WRITE "${rail}/agency.txt" "agency_id,agency_name,agency_url,agency_timezone\n1,Vasút,http://example.org,Europe/Budapest\n")
# Its ids clash with the city's: route 1, service ALL.
file(WRITE "${rail}/stops.txt" "stop_id,stop_name,stop_lat,stop_lon\nNY,Budapest-Nyugati,47.5105,19.0565\nKS,Kecskemét,46.91365,19.70060\n")
file(WRITE "${rail}/routes.txt" "route_id,agency_id,route_short_name,route_long_name,route_type\n1,1,IC 700,,2\n")
file(WRITE "${rail}/trips.txt" "route_id,service_id,trip_id\n1,ALL,IC1\n")
file(WRITE "${rail}/stop_times.txt" "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nIC1,07:00:00,07:00:00,NY,1\nIC1,08:30:00,08:30:00,KS,2\n")
file(WRITE "${rail}/calendar.txt" "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\nALL,1,1,1,1,1,1,1,20200802,20201231\n")

# Twice: compiled, then from the set's snapshot, with the same answer.
foreach(run IN ITEMS cold warm)
  plan_json(out "on two feeds (${run})" --feed "${rail}" --feed "${city}" --area Kecskemét --from Budapest-Nyugati
            --to "Kecskemét, Széchenyi tér" --date 2020-09-02 --depart 06:50)
  first_journeys_rides("${out}" rides)
  list(POP_FRONT rides first)
  list(REMOVE_DUPLICATES rides)
  if(NOT first STREQUAL "mav: Vasút" OR NOT rides STREQUAL "gtfs_kecskemet: Kecskeméti Közlekedési Központ")
    message(FATAL_ERROR "not the train, then Kecskemét's buses (${run}): ${first};${rides}\n${out}")
  endif()
  string(JSON count LENGTH "${out}" timetables)
  string(JSON name0 GET "${out}" timetables 0 name)
  string(JSON name1 GET "${out}" timetables 1 name)
  string(JSON validTo GET "${out}" timetables 1 valid_to)
  if(NOT count EQUAL 2 OR NOT name0 STREQUAL "mav" OR NOT name1 STREQUAL "gtfs_kecskemet"
     OR NOT validTo STREQUAL "2020-12-31")
    message(FATAL_ERROR "the timetables do not list both feeds (${run}):\n${out}")
  endif()
endforeach()

# From the middle of Budapest to a Kecskemét stop: the built-in network, laid around the day asked
# however far that is from today, takes the traveller to the train, and the city's buses on.
plan_json(out "on three feeds" --feed builtin --feed "${rail}" --feed "${city}" --area Kecskemét
          --from "Deák Ferenc tér" --to "Kecskemét, Széchenyi tér" --date 2020-09-02 --depart 06:30)
first_journeys_rides("${out}" rides)
list(REMOVE_DUPLICATES rides)
if(NOT rides STREQUAL "builtin: BKK;mav: Vasút;gtfs_kecskemet: Kecskeméti Közlekedési Központ")
  message(FATAL_ERROR "not the metro, the train, then Kecskemét's buses: ${rides}\n${out}${err}")
endif()

# A feed that does not cover the day leaves the answer to the others, and a note names it.
set(old "${OUT}/old")
file(COPY "${rail}/" DESTINATION "${old}")
file(WRITE "${old}/calendar.txt" "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\nALL,1,1,1,1,1,1,1,20190101,20191231\n")
execute_process(
  COMMAND "${PLAN}" --feed "${old}" --feed "${city}" --area Kecskemét --from "Kecskemét, Vasútállomás"
          --to "Kecskemét, Széchenyi tér" --date 2020-09-02 --depart 08:00 --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "trelvanto-plan without the feed that does not cover the day failed (${rc}): ${err}")
endif()
string(JSON note GET "${out}" notes 0)
if(NOT note STREQUAL "old: the timetable covers 2019-01-01 to 2019-12-31; 2020-09-02 is outside it; planned on the other timetables")
  message(FATAL_ERROR "no note names the feed that does not cover the day:\n${out}")
endif()
string(JSON feed GET "${out}" journeys 0 legs 0 feed)
if(NOT feed STREQUAL "gtfs_kecskemet")
  message(FATAL_ERROR "not planned on the city's feed:\n${out}")
endif()
execute_process(
  COMMAND "${PLAN}" --feed "${old}" --feed "${city}" --area Kecskemét --from "Kecskemét, Vasútállomás"
          --to "Kecskemét, Széchenyi tér" --date 2020-09-02 --depart 08:00
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "trelvanto-plan: old: the timetable covers 2019-01-01 to 2019-12-31")
  message(FATAL_ERROR "the text answer does not name the feed that does not cover the day (${rc}):\n${err}")
endif()

# A day the city's feed does not cover is answered by the built-in network, and its journeys are
# printed as that network's, not read as stops and trips of the feed.
execute_process(
  COMMAND "${PLAN}" --feed "${city}" --from "Deák Ferenc tér" --to "Örs vezér tere" --date 2026-01-07
          --depart 10:00
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "metro M2[^\n]*: Deák Ferenc tér [^\n]*-> Örs vezér tere")
  message(FATAL_ERROR "the built-in network's answer for a day the feed does not cover (${rc}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${OUT}" "${OUT}.cache")
