# The command-line tools' options: each documented option is in the help, and a wrong command
# line ends with its exit code and a message that names the fault, before anything is loaded.
# Called by ctest with PLAN, TIMETABLE and OUT defined.
set(ENV{XDG_CACHE_HOME} "${OUT}.cache")
set(ENV{XDG_DATA_HOME} "${OUT}.data")

function(expect tool code message)
  execute_process(COMMAND ${tool} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL code)
    message(FATAL_ERROR "${ARGN}: exit ${rc}, not ${code}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${ARGN}: no \"${message}\" in\n${out}${err}")
  endif()
endfunction()

foreach(option IN ITEMS --feed --area --date --footpaths --no-snapshot --from --to --depart --later --json
                        --realtime --address-server --batch --out --find)
  expect("${PLAN}" 0 "  ${option}" --help)
endforeach()
# tool, exit code, what the message says, the arguments
set(cases
  "PLAN|1|Unknown option 'bogus'|--bogus"
  "PLAN|1|Missing value after '--from'|--feed,builtin,--to,x,--from"
  "PLAN|1|--feed is required|--from,a,--to,b"
  "PLAN|1|--area names the settlement of the --feed before it|--area,X,--feed,builtin,--find,x"
  "PLAN|1|the built-in network is given more than once|--feed,builtin,--feed,builtin,--find,x"
  "PLAN|1|give --from and --to, or --batch and --out, or --find|--feed,builtin,--from,a"
  "PLAN|1|unexpected argument \"extra\"|--feed,builtin,--find,x,extra"
  "PLAN|1|--later must be a number from 0 to 20|--feed,builtin,--from,a,--to,b,--later,21"
  "PLAN|1|--depart must be HH:MM|--feed,builtin,--from,a,--to,b,--depart,25:00"
  "PLAN|1|--date must be YYYY-MM-DD|--feed,builtin,--from,a,--to,b,--date,2026-02-30"
  "PLAN|1|--footpaths must be transfers or walking|--feed,builtin,--find,x,--footpaths,swim"
  "PLAN|1|--address-server must be an http or https address|--feed,builtin,--from,a,--to,b,--address-server,ftp://x"
  "PLAN|1|--realtime must be an http or https URL|--feed,builtin,--from,a,--to,b,--realtime,file:///etc/"
  "TIMETABLE|0|install [--source NAME] [--area SETTLEMENT] [--force] FILE.zip|FOLDER|URL|--help"
  "TIMETABLE|2|no command given|"
  "TIMETABLE|2|unknown command or arguments: frob|frob"
  "TIMETABLE|2|status takes no --force|status,--force"
  "TIMETABLE|2|install takes no --url|install,x.zip,--url,http://127.0.0.1:9/"
  "TIMETABLE|2|Missing value after '--url'|update,--url"
  "TIMETABLE|2|unknown command or arguments: install a b|install,a,b"
  "TIMETABLE|2|status takes no --source|status,--source,city"
  "TIMETABLE|2|remove takes no --area|remove,--source,city,--area,Vác"
  "TIMETABLE|2|../city is no source's name|install,--source,../city,x.zip"
  "TIMETABLE|2|BKK is no source's name|remove,--source,BKK")
foreach(c IN LISTS cases)
  string(REGEX MATCH "^([A-Z]+)\\|([0-9])\\|(.*)\\|([^|]*)$" _ "${c}")
  set(tool "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_2}")
  set(message "${CMAKE_MATCH_3}")
  string(REPLACE "," ";" args "${CMAKE_MATCH_4}")
  expect("${${tool}}" ${code} "${message}" ${args})
endforeach()
file(REMOVE_RECURSE "${OUT}.cache" "${OUT}.data")
