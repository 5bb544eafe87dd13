#!/usr/bin/env bash
# Where a running process's resident memory lies, by mapping (/proc/PID/smaps): the anonymous
# heap (brk and unnamed mappings: malloc's arenas, thread stacks, GTK's and cairo's buffers),
# shared memory, the stack, fonts and caches, and each file-backed mapping's Rss summed by file
# (a library's text, data and relro together). Largest first; files under 256 KiB are summed into
# one line. "private" is the part no other process shares (Private_Clean + Private_Dirty).
#
#   bench/rss_breakdown.sh PID
set -euo pipefail
pid=${1:?usage: $0 PID}
awk '
  /^[0-9a-f]+-[0-9a-f]+ / {
    path = ""
    for (i = 6; i <= NF; ++i) path = path (i > 6 ? " " : "") $i
    if (path == "" || path ~ /^\[anon:/) key = "anon (malloc arenas, thread stacks, unnamed)"
    else if (path == "[heap]") key = "[heap] (brk)"
    else if (path == "[stack]") key = "[stack] (main thread)"
    else if (path ~ /^\[/) key = path
    else if (path ~ /^\/(SYSV|memfd:|dev\/shm\/)/ || path ~ /\(deleted\)$/) key = "shared memory, deleted files"
    else if (path ~ /\/fonts\/|\.ttf$|\.otf$|\.pcf|fontconfig/) key = "fonts and font caches"
    else if (path ~ /\/(icons|mime|glib-2.0\/schemas|gdk-pixbuf)\// || path ~ /\.cache$/) key = "icon, mime and schema caches"
    else if (path ~ /\/locale\//) key = "locale files"
    else { key = path; sub(/.*\//, "", key); file[key] = 1 }
    next
  }
  /^Rss:/ { rss[key] += $2 }
  /^Private_(Clean|Dirty):/ { priv[key] += $2 }
  END {
    for (k in rss) {
      total += rss[k]; totalPriv += priv[k]
      if (k in file && rss[k] < 256) { smallRss += rss[k]; smallPriv += priv[k]; smallCount++; continue }
      if (rss[k] == 0) continue
      if (k in file) { libRss += rss[k]; libPriv += priv[k] }
      printf "%10.1f %10.1f  %s\n", rss[k] / 1024, priv[k] / 1024, k | "sort -rn"
    }
    if (smallCount) printf "%10.1f %10.1f  %d smaller files\n", smallRss / 1024, smallPriv / 1024, smallCount | "sort -rn"
    close("sort -rn")
    printf "%10.1f %10.1f  files (libraries and the program) in all\n", (libRss + smallRss) / 1024, (libPriv + smallPriv) / 1024
    printf "%10.1f %10.1f  total Rss (MiB, private MiB)\n", total / 1024, totalPriv / 1024
  }' "/proc/$pid/smaps"
awk '/^Vm(HWM|RSS):/ { printf "%s %.1f MiB\n", $1, $2 / 1024 }' "/proc/$pid/status"
