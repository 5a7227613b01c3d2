# The command-line tool plans on the built-in network through the same planner as the window: the
# D14's landings by ferry in its hours and never by a walk over the Soroksár arm, and no night bus
# in the afternoon. Called by ctest with PLAN and OUT defined.
set(ENV{XDG_CACHE_HOME} "${OUT}.cache")
# from, to, departure, a text the answer must hold, a pattern it must not
set(cases
  "Csepel-Királyerdő|Soroksár, Molnár-sziget|18:48|ferry D14|walk: Csepel-Királyerdő"
  "Soroksár, Molnár-sziget|Csepel-Királyerdő|10:00|ferry D14|walk: Soroksár"
  "Csepel-Királyerdő|Soroksár, Molnár-sziget|02:00|Journey 1|walk: Csepel-Királyerdő [^\n]*-> Soroksár"
  "Csepel, Csillagtelep|Boráros tér H|16:30|Journey 1|(0[5-9]|1[0-9]|2[01]):[0-9][0-9] - [0-9:() +]+  bus 9[0-9][0-9]")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" f "${c}")
  # A pattern's own alternatives came apart with the fields: join what follows the fourth.
  list(SUBLIST f 4 -1 rest)
  list(JOIN rest "|" never)
  list(GET f 0 from)
  list(GET f 1 to)
  list(GET f 2 at)
  list(GET f 3 want)
  execute_process(
    COMMAND "${PLAN}" --feed builtin --from "${from}" --to "${to}" --depart "${at}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "trelvanto-plan failed (${rc}) for ${from} -> ${to} at ${at}: ${err}")
  endif()
  string(FIND "${out}" "${want}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${from} -> ${to} at ${at}: no \"${want}\" in\n${out}")
  endif()
  if(out MATCHES "${never}")
    message(FATAL_ERROR "${from} -> ${to} at ${at}: \"${never}\" in\n${out}")
  endif()
endforeach()

# The JSON answer says what answered: the built-in network, its times estimated, with the note the
# window shows beside such a route.
execute_process(
  COMMAND "${PLAN}" --feed builtin --from "Deák Ferenc tér" --to "Örs vezér tere" --depart 10:00 --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "trelvanto-plan --json failed (${rc}): ${err}")
endif()
string(JSON estimated GET "${out}" timetables 0 estimated)
string(JSON validTo GET "${out}" timetables 0 valid_to)
string(JSON note GET "${out}" notes 0)
if(NOT estimated STREQUAL "ON" OR NOT validTo MATCHES "^[0-9]+-[0-9][0-9]-[0-9][0-9]$"
   OR NOT note MATCHES "^Becsült menetrend")
  message(FATAL_ERROR "the answer does not say the built-in network answered with estimates:\n${out}")
endif()
