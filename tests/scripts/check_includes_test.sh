#!/usr/bin/env bash
# scripts/check-includes on a small tree of its own: it passes the allowed includes and fails on
# each kind of offence, naming the offending file.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "$2" > "$tree/$1"; }

put mod/a.h '#pragma once'
put mod/a_priv.h '#pragma once'
put mod/priv/b.h '#include "mod/a_priv.h"'
put mod/a.cpp '#include "mod/a.h"
#include "mod/a_priv.h"
#include "mod/priv/b.h"'
put tests/mod/a_test.cpp '#include "mod/a_priv.h"
#include "mod/priv/b.h"'
put tests/fuzz/a_file/a_file.cpp '#include "mod/a_priv.h"
#include "mod/priv/b.h"'
put other/c.cpp '#include "mod/a.h"'
"$check" "$tree" || { echo "allowed includes were refused"; exit 1; }

expect_refused() {
  put "$1" "$2"
  if out=$("$check" "$tree" 2>&1); then
    echo "not refused: $1 with $2"; exit 1
  fi
  grep -q "^$1: " <<<"$out" || { echo "the message does not name $1: $out"; exit 1; }
  rm "$tree/$1"
}
expect_refused other/d.cpp '#include "mod/a_priv.h"'
expect_refused mod/sub/e.cpp '#include "mod/priv/b.h"'
expect_refused tests/other/f_test.cpp '#include "mod/a_priv.h"'
expect_refused mod/g.cpp '#include "a.h"'

# Floors: down and across one floor pass, up and across programs fail. A folder under main/ stands
# on one floor with everything inside it; its msg/ stands on the messages floor without a line of
# its own.
put platform/p/p.h '#pragma once'
put common/c/c.h '#include "common/c/d.h"'
put common/c/d.h '#pragma once'
put main/gui/gui_widget_x.h '#pragma once'
put main/gui/msg/m.h '#include "main/timerd/t.h"'
put main/timerd/t.h '#pragma once'
put main/cec/msg/k.h '#pragma once'
put main/gui/wrapper/w.h '#include "platform/p/p.h"
#include "common/c/c.h"
#include "main/gui/gui_widget_x.h"'
put main/gui/gui_widget_x.cpp '#include "main/gui/wrapper/w.h"
#include "main/gui/gui_widget_x.h"'
put main/playback/q.cpp '#include "main/source_in/s.h"'
put main/source_in/s.h '#include "main/gui/wrapper/w.h"'
put main/state_mngr/sm.cpp '#include "main/gui/msg/m.h"
#include "main/cec/msg/k.h"'
put main/device_mngr/dm.cpp '#include "main/state_mngr/sm.cpp"
#include "main/gui/msg/m.h"'
put main/cli/cli.cpp '#include "main/mw/os_pthread/os.h"'
put main/mw/os_pthread/os.h '#pragma once'
put main/mw/handle/h.cpp '#include "main/cli/cli.cpp"'
put sileth/s.cpp '#include "common/c/c.h"
#include "platform/p/p.h"'
put tests/main/gui/t_test.cpp '#include "main/gui/gui_widget_x.h"
#include "sileth/s.cpp"'
"$check" "$tree" || { echo "includes down the floors were refused"; exit 1; }
expect_refused common/c/e.cpp '#include "platform/p/p.h"'
expect_refused main/device_mngr/v.cpp '#include "main/gui/wrapper/w.h"'
expect_refused main/state_mngr/v.cpp '#include "main/gui/gui_widget_x.h"'
expect_refused main/gui/msg/v.h '#include "main/gui/gui_widget_x.h"'
expect_refused main/cec/msg/v.h '#include "main/state_mngr/sm.cpp"'
expect_refused main/cli/v.cpp '#include "main/timerd/t.h"'
expect_refused platform/p/r.cpp '#include "main/gui/wrapper/w.h"'
expect_refused pellant/m.cpp '#include "sileth/s.cpp"'
expect_refused sileth/u.cpp '#include "main/gui/wrapper/w.h"'
expect_refused torqen/bench/b.cpp '#include "tests/main/gui/t_test.cpp"'
expect_refused main/newmod/n.cpp '#pragma once'

# The quit key (to the check's whole process group, as a terminal sends it) while the sources are
# listed (here by a find that waits) ends the check with its status, never with a pass over the
# files not yet listed.
bin="$tree/.bin"
mkdir -p "$bin"
printf '#!/bin/sh\n: >"%s/.listing"\nexec sleep 60\n' "$tree" >"$bin/find"
chmod +x "$bin/find"
put other/d.cpp '#include "mod/a_priv.h"'
PATH="$bin:$PATH" setsid env --default-signal=INT,QUIT "$check" "$tree" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1200); do [[ -e "$tree/.listing" ]] && break; sleep 0.05; done
kill -QUIT -- "-$pid"
status=0
wait "$pid" || status=$?
(( status == 131 )) || { echo "the quit key during the listing gave status $status, not 131"; exit 1; }
echo "include rules hold"
