#!/bin/sh
# Started by the brain server in place of the AI engine, as the leader of a
# process group of its own: `sh engine-guard.sh <program> <args...>`. It starts
# the program in the same group with its output on the guard's own output and
# no standard input, and ends the whole group when its own standard input (a
# pipe the server holds and never writes) closes: when the server is gone,
# however it went, a SIGKILL included.
#
# Exit status: the program's, or 128 + the signal number when a signal ended it.

exec 3<&0
"$@" </dev/null 3<&- &
child=$!
# The lifeline's watcher: its end ends the group, gently first.
( cat <&3; kill -TERM 0; sleep 2; kill -KILL 0 ) >/dev/null 2>&1 &
watcher=$!
exec 3<&-
# A stop from the server reaches the whole group: the guard waits for the program to go.
trap ':' TERM INT HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
kill "$watcher" 2>/dev/null
exit "$status"
