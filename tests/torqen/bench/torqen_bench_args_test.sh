#!/usr/bin/env bash
# torqen_bench takes each argument whole and in range: a list it cannot run gets the usage on stderr
# and status 2, never a signal or an uncaught exception; --help reports a failed write.
set -u
bench=$1
failed=0
fail() {
  echo "$*"
  failed=1
}
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# One list a line, as a shell would split it.
bad=(
  "--count 99 0 16 2"         # a converter beyond the list
  "--count x 0 16 2"
  "--count 0 0 24 2"          # a width the benchmark does not have
  "--count 0 0 16 2 1025"     # a block beyond the output room
  "--count 0 0 16"
  "--case abc 16 2"
  "--case 0 16 2 64abc"
  "--case -1 16 2"            # would wrap round to a huge index
  "--case ' 0' 16 2"
  "--case '' 16 2"
  "--case 6 16 2"             # a pair beyond the table
  "--case 0 16 17"            # more channels than the paired converters take
  "--case 0 16 0"             # no channel: the block's frames would divide by it
  "--count 0 0 16 0"
  "--case 0 16 2 0"
  "--case 0 16 99999999999999999999999"
  "--case 0 16 2 64 1"
  "--speed 1"
  "--bogus"
  "dir --speed"
  ""
)
for line in "${bad[@]}"; do
  eval "set -- $line"
  "$bench" "$@" >"$out" 2>"$err"
  status=$?
  if ((status != 2)) || [[ -s "$out" ]] || ! grep -q '^usage: ' "$err"; then
    fail "torqen_bench $line: exit status $status, output: $(cat "$out"), errors: $(cat "$err")"
  fi
done

# Every number at an end of its range is taken: the scalar converter, the last pair, 32-bit, the most
# channels and the longest block; the first converter and pair, 16-bit, one channel and one frame.
for line in "4 5 32 16 1024" "0 0 16 1 1"; do
  read -ra args <<<"$line"
  frames=$("$bench" --count "${args[@]}" 2>"$err")
  status=$?
  if ((status != 0)) || ! [[ "$frames" =~ ^[1-9][0-9]*$ ]]; then
    fail "torqen_bench --count $line: exit status $status, output: $frames, errors: $(cat "$err")"
  fi
done

"$bench" --help >"$out" 2>"$err"
status=$?
if ((status != 0)) || ! grep -q '^usage: ' "$out" || [[ -s "$err" ]]; then
  fail "torqen_bench --help: exit status $status, errors: $(cat "$err")"
fi
"$bench" --help >/dev/full 2>"$err"
status=$?
if ((status == 0)); then
  fail "torqen_bench --help into a full disk: exit status 0"
fi
exit "$failed"
