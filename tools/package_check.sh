#!/usr/bin/env bash
# The Debian package on a clean Debian 12 system, as a user meets it: a root made by
# debootstrap (no build tools, nothing of the project), the package installed with
# apt-get and its dependencies, the program started under Xvfb by a plain user until
# its window shows, a brisvale: link opened with xdg-open that reaches the running
# program, then the package removed and nothing of it left but the user's data.
#
#   tools/package_check.sh [path/to/brisvale_<version>_amd64.deb]
#
# Without an argument the package is built first (tools/package.sh). Needs root (for
# debootstrap, chroot and the mounts) and Debian's archive. The debootstrap root is
# kept in the development cache for the next run. Prints one line per check and
# exits non-zero when one fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=tools/dev_cache.sh
source "$root/tools/dev_cache.sh"

if [[ $(id -u) -ne 0 ]]; then
  echo "package check: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
deb=${1:-}
if [[ -z $deb ]]; then
  deb=$(bash tools/package.sh | sed -n 's/^package: //p')
fi
deb=$(realpath "$deb")
[[ -f $deb ]] || { echo "package check: no package at $deb" >&2; exit 2; }
command -v debootstrap >/dev/null || PATH="$PATH:/usr/sbin"
command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null

work=$(mktemp -d /tmp/brisvale-package-check.XXXXXX)
sysroot="$work/root"
mounted=()
clean_up() {
  local status=$?
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap clean_up EXIT

# The clean root: a minimal Debian 12, made once and kept as a tarball.
base_key=$(dev_cache_key "debootstrap" "bookworm" "minbase" "v1")
if ! dev_cache_restore debootstrap "$base_key" "$work/base"; then
  echo "package check: making a Debian 12 root with debootstrap"
  debootstrap --variant=minbase bookworm "$work/base-root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log" >&2; exit 1; }
  mkdir -p "$work/base"
  tar -C "$work/base-root" -czf "$work/base/root.tar.gz" .
  rm -rf "$work/base-root"
  dev_cache_store debootstrap "$base_key" "$work/base"
fi
mkdir -p "$sysroot"
tar -C "$sysroot" -xzf "$work/base/root.tar.gz"

mount_into() {  # <type or --bind> <source> <target inside the root>
  mkdir -p "$sysroot$3"
  if [[ $1 == --bind ]]; then mount --bind "$2" "$sysroot$3"; else mount -t "$1" "$2" "$sysroot$3"; fi
  mounted+=("$sysroot$3")
}
mount_into proc proc /proc
mount_into sysfs sys /sys
mount_into --bind /dev /dev
mount_into devpts devpts /dev/pts
mount_into tmpfs tmpfs /dev/shm
cp /etc/resolv.conf "$sysroot/etc/resolv.conf"
in_root() { chroot "$sysroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

failures=0
expect() {  # <what> <command>...: one line saying whether the command succeeded
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# No build tools in the root.
no_build_tools() { in_root sh -c '! command -v gcc && ! command -v cmake && ! command -v node' >/dev/null; }
expect "the root has no compiler, cmake or node" no_build_tools

cp "$deb" "$sysroot/tmp/"
name=$(basename "$deb")
in_root apt-get update >"$work/apt.log" 2>&1
started=$(date +%s)
status=0
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$name" >>"$work/apt.log" 2>&1 || status=$?
expect "apt-get install ./$name installs it with its dependencies ($(($(date +%s) - started)) s)" test "$status" -eq 0
((status == 0)) || { tail -30 "$work/apt.log" >&2; exit 1; }
in_root dpkg-query -L brisvale >"$work/files"
outside=$(grep -v -E '^/(usr|etc)(/|$)' "$work/files" | grep -v '^/\.$' || true)
expect "every file of the package is under /usr or /etc" test -z "$outside"

# What the check itself needs to drive the program; none of it is the package's.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  xvfb xauth xdotool dbus dbus-x11 procps >>"$work/apt.log" 2>&1
in_root useradd -m -s /bin/sh tester

cat >"$sysroot/tmp/session.sh" <<'SESSION'
#!/bin/sh
# Runs as the user inside Xvfb and a D-Bus session: starts the program, waits for its
# window, opens a link, and reports what it saw on lines "key=value".
export BRISVALE_LOG=1 XDG_RUNTIME_DIR=/tmp/runtime-tester
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
brisvale >/tmp/brisvale.out 2>&1 &
app=$!
window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
echo "window=$window"
echo "title=$(xdotool getwindowname "$window" 2>/dev/null)"
xdg-open 'brisvale://auth-complete?state=package-check' >/tmp/xdg-open.out 2>&1
echo "xdg_open=$?"
log=
for _ in $(seq 40); do
  log=$(cat "$HOME"/.local/share/Brisvale/logs/brisvale*.log 2>/dev/null | grep -c '\[deep-link\] new links count=1')
  [ "$log" -gt 0 ] 2>/dev/null && break
  sleep 0.25
done
echo "deep_link_lines=$log"
kill -0 "$app" 2>/dev/null && echo "running=1" || echo "running=0"
# The launch that carried the link hands it over and ends.
for _ in $(seq 40); do
  [ "$(pgrep -c -x brisvale)" -le 1 ] && break
  sleep 0.25
done
echo "instances=$(pgrep -c -x brisvale)"
kill "$app"; wait "$app" 2>/dev/null
SESSION
chmod 0755 "$sysroot/tmp/session.sh"
in_root su tester -c 'cd ~ && xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- /tmp/session.sh' \
  >"$work/session.out" 2>"$work/session.err" || true
value() { sed -n "s/^$1=//p" "$work/session.out" | tail -n 1; }
expect "the program starts under Xvfb and its window shows (\"$(value title)\")" test -n "$(value window)"
link_reached() {
  [[ $(value xdg_open) == 0 && $(value deep_link_lines) -ge 1 && $(value running) == 1 && $(value instances) == 1 ]]
}
expect "xdg-open of a brisvale: link reaches the running program, which stays the only one \
(xdg-open $(value xdg_open), $(value deep_link_lines) link line(s), $(value instances) instance(s))" link_reached
if ((failures > 0)); then
  sed 's/^/  session: /' "$work/session.out" "$work/session.err" "$sysroot/tmp/brisvale.out" \
    "$sysroot/tmp/xdg-open.out" 2>/dev/null | tail -40 >&2
fi

remove_package() { in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y brisvale >>"$work/apt.log" 2>&1; }
expect "apt-get remove brisvale" remove_package
# Files and links of the package that remain; a folder of its own that remains has
# "brisvale" in its name and is found below.
left=()
while read -r path; do
  [[ -z $path || $path == /. ]] && continue
  if [[ -L "$sysroot$path" || -f "$sysroot$path" ]]; then left+=("$path"); fi
done <"$work/files"
stray=$(cd "$sysroot" && find . -xdev \( -path ./home -o -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \) -prune \
  -o -iname '*brisvale*' -print)
expect "nothing of it is left but the user's data" test "${#left[@]}" -eq 0 -a -z "$stray"
((${#left[@]} == 0)) || printf '  left: %s\n' "${left[@]}" >&2
[[ -z $stray ]] || printf '  stray: %s\n' $stray >&2
user_data_kept() {
  ls -d "$sysroot"/home/tester/.config/io.brisvale.brisvale "$sysroot"/home/tester/.local/share/Brisvale >/dev/null 2>&1
}
expect "the user's data stays" user_data_kept

if ((failures > 0)); then
  echo "package check: $failures check(s) failed" >&2
  exit 1
fi
echo "package check: all passed"
