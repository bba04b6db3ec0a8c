#!/usr/bin/env bash
# scripts/torture startup's check of what a run printed, on an output and a kept root of its own:
# every line that a start does not show is reported, and only those. The lines that are not
# corvand's are what a fault of scripts/run prints (a follower's "tail: cannot open", bash's job
# messages for a child killed at the stop), so missing one hides the fault.
set -uo pipefail
torture=$1
# (corvand's console may hold bytes that are not UTF-8: they must not make the output "binary")
export LC_ALL=C.UTF-8
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
kept="$dir/soundbar.abc123"
mkdir -p "$kept/sim"

printf '%s\n' \
  '[app] Appcliation Init Finish' \
  '' \
  '[mw] q_send(id=3, len=4096) -> .*[0-9]+ ok' \
  '[cli] unknown command "get[" (ls lists them)' \
  $'[sys] name \xe9\x01 from the board' \
  '[app] state 0x8 -> 0x10 (ARC)' \
  '[app] volume 12 stored in /data/misc/app.cfg' >"$kept/sim/corvand.log"
printf '\rCommand>' >>"$kept/sim/corvand.log"

# What a start printed, corvand's lines among the others; a stray line's expected report is
# marked "! " (the marks are taken out before the check).
printf '%s\n' \
  "soundbar: starting in $kept (another terminal reaches its board simulator with SOUNDBAR_ROOT=$kept x/sbsimctl help)" \
  '[pellant] host up' \
  '! tail: cannot open '\''/tmp/x/sim/pellant.log'\'' for reading: No such file or directory' \
  '[app] Appcliation Init Finish' \
  '' \
  '[mw] q_send(id=3, len=4096) -> .*[0-9]+ ok' \
  '[cli] unknown command "get[" (ls lists them)' \
  $'[sys] name \xe9\x01 from the board' \
  '! Terminated' \
  '[app] state 0x8 -> [display] STANDBY' \
  '0x10 (ARC)' \
  '[app] volume 12 stor[tone] power_on start' \
  'ed in /data/misc/[key] volume_up ignored while powering on' \
  'app.cfg' \
  '[display] ' \
  '[display] HELLO' \
  '[tone] power_on end' \
  '! [app] volume 12 stored in /data/misc/app.cfg and more' \
  '! Hangup' \
  'soundbar: console ready: type console commands (ls, cd app, app.am.gdl, ...); :help lists the keys; quit or Ctrl-D stops' \
  '! scripts/run: line 412: 12345 Terminated              ( trap - EXIT TERM; trap '\'''\'' INT HUP; tail -F x )' \
  '! soundbar: pellant did not get ready' \
  '! soundbar: corvand died of signal 15 (TERM)' \
  'soundbar: rebooting' \
  'soundbar: console ready again after the reboot' \
  '! sbpcm: /tmp/x/sim/alsa/line_in.in: No such file or directory' \
  '! soundbar: stopped; the root is kept at /tmp/elsewhere (logs in /tmp/elsewhere/sim)' \
  $'\rCommand>' \
  "soundbar: stopped; the root is kept at $kept (logs in $kept/sim)" \
  'soundbar: stopped' >"$dir/marked"
sed 's/^! //' "$dir/marked" >"$dir/out"
sed -n 's/^! //p' "$dir/marked" >"$dir/expected"

failed=0
check() {
  local what=$1 expected=$2 status
  shift 2
  "$torture" --undocumented "$@" >"$dir/got" 2>&1
  status=$?
  if ! diff -u "$expected" "$dir/got" >"$dir/diff" || (( status != $([[ -s "$expected" ]] && echo 1 || echo 0) )); then
    echo "$what: exit status $status, reported lines (- expected, + reported):"
    cat "$dir/diff"
    failed=1
  fi
}

check "a start's output among stray lines" "$dir/expected" "$dir/out" "$kept"

# Corvand's lines alone, with no stray line: nothing to report.
grep -vaF -f "$dir/expected" "$dir/out" >"$dir/clean"
check "a start's output alone" /dev/null "$dir/clean" "$kept"

# Without a kept root, corvand's lines are told by nothing: every one of them is reported (with
# the cut pieces and the line of a root kept, but not the documented lines).
grep -av -e '^soundbar: \(starting\|console ready\|rebooting\|stopped$\)' -e '^\[\(display\|tone\|pellant\|key\)\] ' \
  -e '^$' "$dir/out" >"$dir/expected.rootless"
check "an output with no root kept" "$dir/expected.rootless" "$dir/out" ""

exit "$failed"
