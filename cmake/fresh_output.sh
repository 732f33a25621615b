#!/bin/sh
# Compiler launcher of the precompiled headers: removes the output (-o) before running
# the compile command it is given. The compile force-includes the header it
# precompiles, and g++ would otherwise pick up the previous build's .gch beside it:
# the compiler cache would then key the new header on the old one, and a fresh
# clone (CI's) could never hit the session's entry, nor any unit built on it.
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
case "$out" in
  *.gch) rm -f "$out" ;;
esac
exec "$@"
