#!/bin/sh
# The wine fixture's setup and cleanup, repeated and overlapped on a prefix
# of their own: a run killed without cleanup (its server and its record
# left), then two runs at once, one ending before the other's wine runs.
#   wine_prefix_test.sh <fixture script> <folder> <wine> <wineserver>
set -u
fixture=$1 folder=$2 wine=$3 wineserver=$4
prefix=$folder/prefix
rm -rf "$folder"
mkdir -p "$folder"
fail() { echo "FAIL: $*" >&2; WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null; exit 1; }
run_wine() { WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }

# A run that is killed: setup only, its record and persistent server stay.
sh -c "sh '$fixture' setup '$prefix' '$wine' '$wineserver'" || fail "first setup"
[ "$(ls "$prefix.users" | wc -l)" -eq 1 ] || fail "the run is not recorded"
# The next run's setup must neither hang nor fail on what the killed run left.
timeout 120 sh -c "sh '$fixture' setup '$prefix' '$wine' '$wineserver'" || fail "setup after a killed run"
# Two runs at once: the first cleans up while the second still runs wine.
sh -c "sh '$fixture' setup '$prefix' '$wine' '$wineserver' && sleep 3 && sh '$fixture' cleanup '$prefix' '$wine' '$wineserver'" &
first=$!
sh -c "sh '$fixture' setup '$prefix' '$wine' '$wineserver' && exec sleep 6" &
second=$!
sleep 1
[ "$(run_wine one)" = one ] || fail "wine before the other run's cleanup"
wait "$first" || fail "first overlapping run"
[ "$(run_wine two)" = two ] || fail "wine after the other run's cleanup"
wait "$second"
# The last cleanup of a run that is gone stops the server.
sh -c "sh '$fixture' cleanup '$prefix' '$wine' '$wineserver'" || fail "last cleanup"
sleep 1
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null && fail "a server outlived the last cleanup"
echo "wine fixture: repeated and overlapped setups passed"
