#!/usr/bin/env bash
# scripts/run runs no command or process substitution once its traps are set (but in the stop,
# which ignores signals): bash parses a substitution's text each time it runs it, and a trap that
# runs meanwhile fails to parse ("unexpected EOF while looking for matching `)'"), losing the stop
# its signal asked for. The window is inside bash's parser, out of a test's reach: the rule is
# checked on the script's text instead. The steps' library it sources ($2) runs under its traps
# throughout, but in the subshell that becomes a step's runner, which ignores every signal first.
set -uo pipefail
run=$1
steps=$2

# The lines (numbered) of script $1 that hold a substitution after its first trap (with $2 = 1:
# anywhere), but in the stop and in the steps' runner's subshell (step_start), which run no trap.
substitutions() {
  awk -v trapped="${2:-0}" '
    /^trap / { trapped = 1 }
    /^(stop_all|step_start)\(\) \{/ { in_stop = 1 }
    in_stop { if ($0 ~ /^\}/) in_stop = 0; next }
    !trapped || /^[[:space:]]*#/ { next }
    { line = $0; gsub(/\$\(\(/, "", line) }
    line ~ /\$\(|[<>]\(/ { print FNR ": " $0 }
  ' "$1"
}

failed=0
found=$(substitutions "$run")
if [[ -n "$found" ]]; then
  echo "scripts/run: a substitution after the traps are set:"
  echo "$found"
  failed=1
fi
found=$(substitutions "$steps" 1)
if [[ -n "$found" ]]; then
  echo "scripts/lib/steps: a substitution:"
  echo "$found"
  failed=1
fi

# The check itself finds one, but in the stop, the runner's subshell, a comment or arithmetic.
fixture=$(mktemp)
trap 'rm -f "$fixture"' EXIT
cat >"$fixture" <<'SCRIPT'
x=$(before the traps)
trap 'stop_asked=1' INT
# $(a note)
n=$(( n + 1 ))
stop_all() {
  [[ -n "$(tail -c1 file)" ]]
}
step_start() {
  exec {gate}> >(gated)
}
from=$(size_of log)
while read -r pair; do :; done < <(keys)
SCRIPT
expected=$'11: from=$(size_of log)\n12: while read -r pair; do :; done < <(keys)'
if [[ "$(substitutions "$fixture")" != "$expected" ]]; then
  echo "the check found:"; substitutions "$fixture"; echo "instead of:"; echo "$expected"
  failed=1
fi
exit "$failed"
