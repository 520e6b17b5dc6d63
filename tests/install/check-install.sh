#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installing Brenvik as a desktop program, checked from the outside.
#   check-install.sh prefix BUILD_DIR APP_ID  installs into a scratch prefix
#   check-install.sh deb BUILD_DIR APP_ID     builds the Debian package, reads it
#                                             and, as root with dpkg, installs it,
#                                             starts it and removes it again
# Each start goes through the desktop entry's Exec line, on a private X
# display with a scratch HOME. Exit 77 means the tools were missing (skipped).
set -euo pipefail

mode="$1"
build="$(cd "$2" && pwd)"
app_id="$3"
sizes=(16 22 24 32 48 64 128 256 512)

scratch="$(mktemp -d "${TMPDIR:-/tmp}/brenvik-install.XXXXXX")"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (./test installs it)"; exit 77; }
  done
}

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

# The files of an installation under ROOT (a prefix, or / for the package).
check_files() {
  local share="$1/share" bin="$1/bin"
  [ -x "$bin/Brenvik" ] || fail "no program in $bin"
  local entry="$share/applications/$app_id.desktop"
  local meta="$share/metainfo/$app_id.metainfo.xml"
  [ -f "$entry" ] || fail "no desktop entry $entry"
  [ -f "$meta" ] || fail "no AppStream metadata $meta"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  appstreamcli validate --no-net "$meta" || fail "appstreamcli rejects $meta"
  grep -qx "Icon=$app_id" "$entry" || fail "the entry names another icon"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$meta" || fail "the metadata launches another entry"
  local size icon
  for size in "${sizes[@]}"; do
    icon="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
  done
}

# Runs the entry's Exec line with BIN first in PATH and waits for the main
# window and the event log; the program is then stopped as a desktop would.
start_from_entry() {
  local entry="$1" bin="$2"
  need Xvfb xwininfo
  local exec_line
  exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -n1)"
  [ -n "$exec_line" ] || fail "the entry has no Exec line"
  exec_line="${exec_line// %[fFuU]/}"

  local display_file="$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || fail "Xvfb did not start"
  local display=":$(head -n1 "$display_file")"

  local home="$scratch/home"
  mkdir -p "$home"
  # shellcheck disable=SC2086 # the Exec line is split as a desktop would
  env -i HOME="$home" PATH="$bin:/usr/bin:/bin" DISPLAY="$display" $exec_line >"$scratch/app.log" 2>&1 &
  app_pid=$!
  local log="$home/.config/Brenvik/registro.txt" shown=""
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/app.log"; fail "the program ended on its own"; }
    if [ -s "$log" ] && DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Brenvik"'; then
      shown=yes
      break
    fi
    sleep 0.1
  done
  [ -n "$shown" ] || { cat "$scratch/app.log"; fail "no Brenvik window and event log after a minute"; }
  kill -TERM "$app_pid"
  for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end on SIGTERM"; fi
  wait "$app_pid" || true
  app_pid=""
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  echo "started from $entry and stopped"
}

case "$mode" in
  prefix)
    need cmake desktop-file-validate appstreamcli
    prefix="$scratch/prefix"
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
    check_files "$prefix"
    # Nothing but the program's own files, all below the prefix.
    unexpected="$(cd "$prefix" && find . -type f | grep -v -E "^\./bin/Brenvik$|^\./share/(applications|metainfo|icons/hicolor/[0-9]+x[0-9]+/apps)/$app_id\.[a-z.]+$" || true)"
    [ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"
    start_from_entry "$prefix/share/applications/$app_id.desktop" "$prefix/bin"
    ;;
  deb)
    need cpack dpkg-deb
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log") \
      || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
    deb="$(find "$scratch/out" -maxdepth 1 -name 'brenvik_*.deb' | head -n1)"
    [ -n "$deb" ] || fail "cpack made no brenvik_*.deb"
    info="$(dpkg-deb -I "$deb")"
    echo "$info"
    grep -q '^ Package: brenvik$' <<<"$info" || fail "wrong package name"
    grep -q "^ Architecture: $(dpkg --print-architecture)\$" <<<"$info" || fail "not built for this machine's architecture"
    grep -q '^ Depends: .*libasound2' <<<"$info" || fail "the linked libraries are not among the dependencies"
    grep -q '^ Depends: .*fonts-dejavu-core' <<<"$info" || fail "the fonts are not among the dependencies"
    contents="$(dpkg-deb -c "$deb" | awk '{ print $6 }')"
    for path in ./usr/bin/Brenvik "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml" \
                "./usr/share/icons/hicolor/48x48/apps/$app_id.png"; do
      grep -qx "$path" <<<"$contents" || fail "$path is not in the package"
    done
    outside="$(grep -v '^\./usr/' <<<"$contents" | grep -v '^\./$' || true)"
    [ -z "$outside" ] || fail "files outside /usr: $outside"

    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
      echo "installing the package skipped: needs root and apt-get"
      exit 0
    fi
    if dpkg-query -W -f='${Status}' brenvik 2>/dev/null | grep -q 'install ok installed'; then
      echo "installing the package skipped: brenvik is already installed on this machine"
      exit 0
    fi
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300)
    "${apt[@]}" install "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "the package does not install"; }
    removed=""
    remove() {
      [ -z "$removed" ] || return 0
      removed=yes
      "${apt[@]}" purge brenvik >>"$scratch/apt.log" 2>&1
    }
    trap 'remove || true; cleanup' EXIT
    check_files /usr
    start_from_entry "/usr/share/applications/$app_id.desktop" /usr/bin
    remove || { cat "$scratch/apt.log"; fail "the package does not remove"; }
    for path in $contents; do
      [ -d "${path#.}" ] || [ ! -e "${path#.}" ] || fail "${path#.} is still there after removal"
    done
    if dpkg-query -W -f='${Status}' brenvik 2>/dev/null | grep -q 'install ok installed'; then fail "dpkg still lists brenvik"; fi
    echo "installed, started and removed cleanly"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
