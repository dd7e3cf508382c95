#!/bin/sh
# The wine prefix the Windows converter tests share:
#   wine_prefix.sh setup|cleanup <prefix> <wine> <wineserver>
# Safe to repeat and to overlap: runs of CTest in one build tree register
# under <prefix>.users (one file per CTest process), setup and cleanup take
# <prefix>.lock (closed for wine's own processes, which outlive the script),
# and the server stops only when the last live run is done.
# A server or half-made prefix left by a killed run is cleared by the next
# setup that finds no live run. Every wait is bounded.
set -u
action=$1 prefix=$2 wine=$3 wineserver=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all
users="$prefix.users"
run=$PPID  # the CTest process that runs this fixture
mkdir -p "$users"
exec 9>"$prefix.lock"
flock -w 600 9 || { echo "wine prefix lock not taken in 600 s" >&2; exit 1; }

live_runs() {
    count=0
    for file in "$users"/*; do
        [ -e "$file" ] || continue
        pid=${file##*/}
        if kill -0 "$pid" 2>/dev/null && [ "$pid" != "$1" ]; then
            count=$((count + 1))
        else
            rm -f "$file"
        fi
    done
    echo "$count"
}

case $action in
setup)
    if [ "$(live_runs "$run")" -eq 0 ]; then
        # No run uses the prefix: a server still there was left by a killed run.
        "$wineserver" -k 9>&- 2>/dev/null
        if [ ! -e "$prefix/.ready" ]; then
            rm -rf "$prefix"
            # wineboot returns while the server may still write the prefix:
            # wait for it to exit (it does a few seconds after its last client).
            timeout 300 "$wine" wineboot -i 9>&- >/dev/null 2>&1 || exit 1
            timeout 120 "$wineserver" -w 9>&- || "$wineserver" -k 9>&- 2>/dev/null
            touch "$prefix/.ready"
        fi
        # A server that stays until the last cleanup, and the prefix's services
        # under it with no output (a test reads its program's output to the
        # end): a server that exits a few seconds after its last client resets
        # the connection of a client that starts while it shuts down.
        "$wineserver" -p 9>&- </dev/null >/dev/null 2>&1
        timeout 120 "$wine" wineboot 9>&- </dev/null >/dev/null 2>&1 || exit 1
    fi
    : >"$users/$run"
    ;;
cleanup)
    rm -f "$users/$run"
    if [ "$(live_runs "$run")" -eq 0 ]; then
        "$wineserver" -k 9>&- 2>/dev/null
    fi
    ;;
*)
    echo "usage: wine_prefix.sh setup|cleanup <prefix> <wine> <wineserver>" >&2
    exit 2
    ;;
esac
exit 0
