#!/bin/sh
# Compiler launcher of the header checks: runs the compile command it is given (which
# holds -fsyntax-only, so the compiler writes no object) and, when it succeeds,
# creates the empty object file (-o) that the build tool expects as its output.
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
"$@" || exit
if [ -n "$out" ]; then : >"$out"; fi
