#!/usr/bin/env bash
# Fails when the targets' link lines form a cycle: every library must link only the layers
# below it. The graph is CMake's own (its graphviz export of a configured build folder), so
# it sees what target_link_libraries says, whatever the CMakeLists look like.
#   scripts/check-link-graph.sh [BUILD_DIR]   (default: build/test)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build/test}}"

graph="$(mktemp -d)"
trap 'rm -rf "$graph"' EXIT
cmake --graphviz="$graph/targets.dot" "$build" >/dev/null

# Kahn's algorithm on the edges, then on the reversed edges: the targets neither pass can
# remove lie on a cycle (or between two).
awk '
  /^[ \t]*"node[0-9]+" \[ label = "/ {
    split($0, parts, "\"")
    name[parts[2]] = parts[4]
    next
  }
  /^[ \t]*"node[0-9]+" -> "node[0-9]+"/ {
    split($0, parts, "\"")
    edge = parts[2] SUBSEP parts[4]
    # A test executable shows an edge to itself (its test discovery step), not a link.
    if (parts[2] != parts[4] && !(edge in seen)) {
      seen[edge] = 1
      from[++edges] = parts[2]
      to[edges] = parts[4]
    }
  }
  function peel(forward,    i, n, head, tail, queue, degree, a, b, removed) {
    for (n in name) degree[n] = 0
    for (i = 1; i <= edges; ++i) {
      b = forward ? to[i] : from[i]
      if (!(from[i] in cut) && !(to[i] in cut)) ++degree[b]
    }
    head = 1; tail = 0
    for (n in name) if (!(n in cut) && degree[n] == 0) queue[++tail] = n
    while (head <= tail) {
      n = queue[head++]
      cut[n] = 1
      for (i = 1; i <= edges; ++i) {
        a = forward ? from[i] : to[i]
        b = forward ? to[i] : from[i]
        if (a == n && !(b in cut) && --degree[b] == 0) queue[++tail] = b
      }
    }
  }
  END {
    if (edges == 0) { print "check-link-graph: no link edges read" > "/dev/stderr"; exit 2 }
    peel(1)
    peel(0)
    list = ""
    for (n in name) if (!(n in cut)) list = list " " name[n]
    if (list != "") {
      print "Link cycle among:" list > "/dev/stderr"
      exit 1
    }
  }
' "$graph/targets.dot"
