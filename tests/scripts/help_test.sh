#!/usr/bin/env bash
# Every script of scripts/ answers --help with its usage and exit status 0, and starts nothing.
set -u
dir=$1
failed=0
for script in "$dir"/*; do
  [[ -f "$script" && -x "$script" ]] || continue
  out=$("$script" --help 2>&1)
  status=$?
  if (( status != 0 )) || ! grep -qi 'usage' <<<"$out"; then
    echo "$(basename "$script") --help: exit status $status, output:"
    echo "$out"
    failed=1
  fi
done
exit "$failed"
