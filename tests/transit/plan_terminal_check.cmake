# A feed's names reach the terminal without their control characters: a stop, a line and a
# headsign that carry escape sequences are printed defused (U+FFFD in place of each), and the
# JSON keeps them, escaped. Called by ctest with PLAN and OUT defined.
string(ASCII 27 esc)
string(ASCII 7 bel)
set(feed "${OUT}.feed")
set(ENV{XDG_CACHE_HOME} "${OUT}.cache")
file(REMOVE_RECURSE "${feed}" "${OUT}.cache")
file(WRITE "${feed}/agency.txt"
  "agency_id,agency_name,agency_url,agency_timezone\nAG,Test,http://example.org,Europe/Budapest\n")
file(WRITE "${feed}/stops.txt" "stop_id,stop_name,stop_lat,stop_lon\n"
  "A,Alfa${esc}[2J${esc}]0;owned${bel},47.5000,19.0500\n"
  "B,Béta,47.5100,19.0600\n")
file(WRITE "${feed}/routes.txt"
  "route_id,agency_id,route_short_name,route_long_name,route_type\nR,AG,7${esc}[31m,,3\n")
file(WRITE "${feed}/trips.txt" "route_id,service_id,trip_id,trip_headsign\nR,ALL,T1,Vég${esc}[0m\n")
file(WRITE "${feed}/stop_times.txt" "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
  "T1,08:00:00,08:00:00,A,1\nT1,08:10:00,08:10:00,B,2\n")
file(WRITE "${feed}/calendar.txt"
  "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
  "ALL,1,1,1,1,1,1,1,20260101,20261231\n")

set(ask "${PLAN}" --feed "${feed}" --no-snapshot --date 2026-12-16 --from Alfa --to Béta --depart 07:55)
execute_process(COMMAND ${ask} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "trelvanto-plan failed (${rc}): ${err}")
endif()
foreach(c IN ITEMS "${esc}" "${bel}")
  string(FIND "${out}${err}" "${c}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a control character reached the terminal:\n${out}${err}")
  endif()
endforeach()
foreach(want IN ITEMS "bus 7�[31m to Vég�[0m" "Alfa�[2J�]0;owned� [A] -> Béta [B]")
  string(FIND "${out}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${want}\" in\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${ask} --json RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "trelvanto-plan --json failed (${rc}): ${err}")
endif()
string(FIND "${out}" "${esc}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "an unescaped ESC in the JSON:\n${out}")
endif()
string(JSON name GET "${out}" journeys 0 legs 0 from name)
string(JSON line GET "${out}" journeys 0 legs 0 line)
string(JSON secs GET "${out}" journeys 0 departure_secs)
string(JSON type TYPE "${out}" journeys 0 departure_secs)
if(NOT name STREQUAL "Alfa${esc}[2J${esc}]0;owned${bel}" OR NOT line STREQUAL "7${esc}[31m" OR NOT secs EQUAL 28800
   OR NOT type STREQUAL "NUMBER")
  message(FATAL_ERROR "the JSON lost the names or the times: ${out}")
endif()
file(REMOVE_RECURSE "${feed}" "${OUT}.cache")
