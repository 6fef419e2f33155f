# Turns tovak/lib/bots-route-waits.json (the time the core gives a bots route, in whole seconds:
# `default`, and `routes` for those that differ) into the core's table. The stand-in reads the same
# file to end each of its own waits before the core stops waiting for the route.
# Run as a script: cmake -DIN=<json> -DOUT=<inc> -P bots_route_waits.cmake
include("${CMAKE_CURRENT_LIST_DIR}/timeout_rows.cmake")
file(READ "${IN}" text)
string(JSON default_s GET "${text}" "default")
if(NOT default_s MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "${IN}: default wait \"${default_s}\" is not whole seconds")
endif()
string(JSON routes GET "${text}" "routes")
timeout_rows("${routes}" route "^bots_[a-z_]*$" "is not a bots route name" rows)
set(content "// Made at build time from tovak/lib/bots-route-waits.json; edit that file instead.
inline constexpr std::uint64_t kBotsRouteDefaultWait = ${default_s};
inline constexpr Operation kBotsRouteWaits[] = {
${rows}};
")
write_if_changed("${OUT}" "${content}")
