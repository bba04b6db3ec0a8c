#!/usr/bin/env bash
# scripts/torture startup's signal step, on a stand-in scripts/run: each run gets the signal drawn
# for it (--signals picks it) and must stop with that signal's documented status (INT 130, TERM
# 143, HUP 0); a run that stops with another status fails the torture.
set -uo pipefail
torture=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The torture runs the scripts/run of its own checkout and, given SOUNDBAR_RUN_BUILD, builds
# nothing: a copy of it in a checkout of stand-ins, with stubs for the two programs it runs itself.
mkdir -p "$dir/co/scripts" "$dir/bin/platform/sbroot" "$dir/bin/platform/sbalsa"
cp "$torture" "$dir/co/scripts/torture"
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/platform/sbroot/sbroot-init"
printf '#!/bin/sh\necho /dev/null\n' >"$dir/bin/platform/sbalsa/sb_alsa_conf"

# The stand-in records each signal it takes and exits with the status STANDIN_EXITS gives that
# signal, printing only the lines of a start that the torture looks for.
cat >"$dir/co/scripts/run" <<'STANDIN'
#!/usr/bin/env bash
got() {
  kill "$napping" 2>/dev/null
  echo "$1" >>"$STANDIN_LOG"
  echo "soundbar: stopped"
  exit "${exits[$1]}"
}
declare -A exits
read -r _ exits[INT] _ exits[TERM] _ exits[HUP] <<<"$STANDIN_EXITS"
trap 'got INT' INT
trap 'got TERM' TERM
trap 'got HUP' HUP
# (a trap runs at once within a wait or a read)
napping=""
pause() { sleep "$1" & napping=$!; wait "$napping"; }
# The first start, which the torture times, is quick; the later ones take longer, so that their
# signals land within the start however late the torture saw the first one ready (a signal after
# the start costs a run more).
start=0.3
[[ -s "$STANDIN_LOG" ]] && start=3
pause 0.1
echo "soundbar: starting in $TMPDIR/soundbar.standin (stand-in)"
pause "$start"
echo "soundbar: console ready (stand-in)"
while read -r line; do
  [[ "$line" == *factory_reset* ]] || continue
  echo "soundbar: rebooting"
  pause "$start"
  echo "soundbar: console ready again after the reboot"
done
STANDIN
chmod +x "$dir/co/scripts/torture" "$dir/co/scripts/run" "$dir/bin/platform/sbroot/sbroot-init" \
  "$dir/bin/platform/sbalsa/sb_alsa_conf"

# One case: the torture with --signals $1 on a stand-in that answers $1 with status $2, which
# must pass ($3 pass) or fail; its problems printed (on a torture of its own, in $4).
check() {
  local sig=$1 status=$2 verdict=$3 at=$4 try result handled runs problem=""
  local -A exits=([INT]=130 [TERM]=143 [HUP]=0)
  exits[$sig]=$status
  mkdir -p "$at"
  # A signal that comes before the stand-in's traps ends it as any program, unrecorded, with the
  # status INT or TERM expects (the torture waits for the HUP trap): the torture is run again
  # until a run after the first (which times a start, stopped with INT) took its signal in a trap.
  for (( try = 1; try <= 10; ++try )); do
    : >"$at/got"
    STANDIN_LOG="$at/got" STANDIN_EXITS="INT ${exits[INT]} TERM ${exits[TERM]} HUP ${exits[HUP]}" TMPDIR="$at" \
      SOUNDBAR_RUN_BUILD="$dir/bin" "$dir/co/scripts/torture" startup 1 --signals "$sig" >"$at/out" 2>&1
    result=$?
    rm -rf "$at"/soundbar-torture.*
    handled=$(( $(wc -l <"$at/got") - 1 ))
    (( handled > 0 )) && break
  done
  runs=$(sed -n 's/^runs \([0-9]*\): .*/\1/p' "$at/out")
  if [[ -z "$runs" ]]; then
    problem="no figures"
  elif [[ "$(head -1 "$at/got")" != INT ]] || sed 1d "$at/got" | grep -vqx "$sig" || (( handled < 1 || handled > runs )); then
    problem="$runs runs with $sig, the stand-in got: $(tr '\n' ' ' <"$at/got")"
  elif [[ "$verdict" == pass ]]; then
    (( result == 0 )) && grep -q "$sig $runs (in a start [0-9]*; status $status $runs).*other statuses 0," "$at/out" ||
      problem="exit status $result, not passed"
  else
    # (only the runs that took their signal in a trap answered with the wrong status)
    (( result == 1 )) && grep -q "other statuses $handled," "$at/out" ||
      problem="exit status $result, not $handled runs of other statuses"
  fi
  [[ -z "$problem" ]] && return
  echo "$sig answered with $status: $problem; the torture said:"
  sed 's/^/  /' "$at/out"
}

# Without --signals, the runs' signals are drawn from INT, TERM and HUP (Ctrl-C's in half of them):
# over a few runs each is sent, and each stop with its status passes.
check_default() {
  local at=$1 figures
  mkdir -p "$at"
  : >"$at/got"
  STANDIN_LOG="$at/got" STANDIN_EXITS="INT 130 TERM 143 HUP 0" TMPDIR="$at" SOUNDBAR_RUN_BUILD="$dir/bin" \
    "$dir/co/scripts/torture" startup 12 --seed 1 >"$at/out" 2>&1 || { echo "the default draw failed:"; sed 's/^/  /' "$at/out"; return; }
  rm -rf "$at"/soundbar-torture.*
  figures=$(grep '^runs [0-9]*: ' "$at/out")
  [[ "$figures" =~ INT\ [1-9].*TERM\ [1-9].*HUP\ [1-9] ]] && return
  echo "without --signals not every signal was sent; the torture said:"
  sed 's/^/  /' "$at/out"
}

# signal; the status the stand-in exits with on it; whether the torture must pass
cases=(
  "INT 130 pass"
  "TERM 143 pass"
  "HUP 0 pass"
  "INT 0 fail"      # Ctrl-C swallowed
  "TERM 130 fail"   # taken for a Ctrl-C
  "HUP 129 fail"    # a hang-up's default death
)
# (side by side: each spends its time waiting on its runs' starts)
for (( i = 0; i < ${#cases[@]}; ++i )); do
  check ${cases[$i]} "$dir/$i" >"$dir/report.$i" &
done
check_default "$dir/default" >"$dir/report.default" &
wait
failed=0
for report in "$dir"/report.*; do
  [[ -s "$report" ]] && { cat "$report"; failed=1; }
done
exit "$failed"
