#!/usr/bin/env bash
# The development build's probe library defines the probe, and the same sources
# compiled for release define nothing at all.
#   compiled_out.sh <development library> <release objects separated by ';'>
set -uo pipefail
dev_library=$1
IFS=';' read -r -a release_objects <<<"$2"

status=0
dev_symbols=$(nm -C --defined-only "$dev_library")
if grep -q 'platform::dev_probe::start' <<<"$dev_symbols"; then
  echo "ok   the development library defines the probe"
else
  echo "FAIL the development library lacks platform::dev_probe::start"
  status=1
fi
left=$(nm -C --defined-only "${release_objects[@]}" | grep -Ev '^$|:$')
if [[ -z "$left" ]]; then
  echo "ok   the release objects (${#release_objects[@]}) define no symbol"
else
  echo "FAIL the release objects still define:"
  echo "$left"
  status=1
fi
exit $status
