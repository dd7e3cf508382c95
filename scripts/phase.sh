# Sourced by .ci/run and scripts/test. phase <name> <command...> runs the
# command; when PELO7_TIMINGS names a file, it appends "<name> <wall s>
# <CPU s>" to it, tab-separated: the CPU time is the user and system time
# of the command and of every process it ran and waited for (the shell's
# `time`), so that a phase's cost shows beside its wall time.
phase() {
  local name=$1
  shift
  if [ -z "${PELO7_TIMINGS:-}" ]; then
    "$@"
    return
  fi
  local TIMEFORMAT='%3R %3U %3S' wall user system
  # The command's own error output goes to the shell's; only the time's
  # line goes to the file (left behind when the command fails).
  { time "$@" 2>&3; } 3>&2 2>"$PELO7_TIMINGS.$BASHPID.time"
  read -r wall user system <"$PELO7_TIMINGS.$BASHPID.time"
  rm -f "$PELO7_TIMINGS.$BASHPID.time"
  awk -v n="$name" -v w="$wall" -v u="$user" -v s="$system" \
    'BEGIN { printf "%s\t%.1f\t%.1f\n", n, w, u + s }' >>"$PELO7_TIMINGS"
}
