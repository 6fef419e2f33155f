# Turns tovak/lib/operations.json (operation name -> timeout in whole seconds) into the rows of the
# C++ operation table. Run as a script: cmake -DIN=<json> -DOUT=<inc> -P operation_table.cmake
#
# The core finds a timeout by binary search and the stand-in answers the same names, so a name out
# of byte order, a name of other characters or a timeout that is not a positive whole number stops
# the build here rather than misrouting a call later.
file(READ "${IN}" text)
string(JSON count LENGTH "${text}")
set(rows "")
set(previous "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name MEMBER "${text}" ${i})
  string(JSON seconds GET "${text}" "${name}")
  if(NOT name MATCHES "^[a-z0-9_/]+$")
    message(FATAL_ERROR "${IN}: operation \"${name}\" holds characters other than a-z, 0-9, _ and /")
  endif()
  if(NOT seconds MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${IN}: operation ${name} has timeout \"${seconds}\", not whole seconds")
  endif()
  if(i GREATER 0 AND NOT previous STRLESS name)
    message(FATAL_ERROR "${IN}: operation ${name} is not after ${previous} in byte order")
  endif()
  string(APPEND rows "    {\"${name}\", ${seconds}},\n")
  set(previous "${name}")
endforeach()
set(content "// Made at build time from tovak/lib/operations.json; edit that file instead.\n${rows}")
# Written only when it changes, so an unchanged list rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE "${OUT}" "${content}")
endif()
