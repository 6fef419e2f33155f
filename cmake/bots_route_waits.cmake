# Turns tovak/lib/bots-route-waits.json (the time the core gives a bots route, in whole seconds:
# `default`, and `routes` for those that differ) into the core's table. The stand-in reads the same
# file to end each of its own waits before the core stops waiting for the route.
# Run as a script: cmake -DIN=<json> -DOUT=<inc> -P bots_route_waits.cmake
file(READ "${IN}" text)
string(JSON default_s GET "${text}" "default")
if(NOT default_s MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "${IN}: default wait \"${default_s}\" is not whole seconds")
endif()
string(JSON routes GET "${text}" "routes")
string(JSON count LENGTH "${routes}")
# The names as the file spells them, in its order: the JSON reader hands them back sorted and with
# repeats merged, which would hide both mistakes.
string(REGEX MATCHALL "\"[^\"]*\"[ \t\r\n]*:" keys "${routes}")
list(LENGTH keys written)
if(NOT written EQUAL count)
  message(FATAL_ERROR "${IN}: ${written} names for ${count} routes: a route is written twice")
endif()
set(rows "")
set(previous "")
foreach(key IN LISTS keys)
  string(REGEX REPLACE "^\"([^\"]*)\".*$" "\\1" name "${key}")
  if(NOT name MATCHES "^bots_[a-z_]*$")
    message(FATAL_ERROR "${IN}: \"${name}\" is not a bots route name")
  endif()
  if(NOT previous STREQUAL "" AND NOT previous STRLESS name)
    message(FATAL_ERROR "${IN}: route ${name} is not after ${previous} in byte order")
  endif()
  string(JSON seconds GET "${routes}" "${name}")
  if(NOT seconds MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${IN}: route ${name} has wait \"${seconds}\", not whole seconds")
  endif()
  string(APPEND rows "    {\"${name}\", ${seconds}},\n")
  set(previous "${name}")
endforeach()
set(content "// Made at build time from tovak/lib/bots-route-waits.json; edit that file instead.
inline constexpr std::uint64_t kBotsRouteDefaultWait = ${default_s};
inline constexpr Operation kBotsRouteWaits[] = {
${rows}};
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE "${OUT}" "${content}")
endif()
