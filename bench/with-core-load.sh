#!/bin/bash
# usage: bench/with-core-load.sh COMMAND...  -- runs COMMAND, then prints how busy each core was
# meanwhile (from /proc/stat), so a figure can be read beside the load the other cores carried.
snapshot() { grep -E '^cpu[0-9]+ ' /proc/stat; }
before=$(snapshot)
"$@"
status=$?
after=$(snapshot)
paste <(echo "$before") <(echo "$after") | awk '{
  n = (NF - 2) / 2; busy = 0; total = 0
  for (i = 2; i <= n + 1; i++) {
    d = $(i + n + 1) - $i; total += d
    if (i != 5 && i != 6 && i < 10) busy += d   # idle and iowait are not busy; guest is in user already
  }
  printf "%s %.0f%% ", $1, total ? 100 * busy / total : 0
} END { print "" }' >&2
exit $status
