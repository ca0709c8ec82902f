#!/bin/sh
# Runs a Windows program of the cross build under Wine:
#
#   wine-run.sh <prefix-dir> <program.exe> [arguments...]
#
# The Wine prefix lives in <prefix-dir> (inside the build tree; a relative path
# is taken from the current folder, as Wine wants an absolute one). On the first
# call the prefix is made, and a Wine server is started for it with its
# services, detached from the caller's output: a test runner that waits for its
# child's output to close would otherwise wait for the server too. The server
# stays up for a while after its last program ends, so that the next program
# starts warm. `wine-run.sh <prefix-dir> --boot` only makes sure the server is
# up; `wine-run.sh <prefix-dir> --stop` ends it at once, and fails when there is
# no prefix at <prefix-dir>.
#
# Wine's programs run without address-space randomisation. Early in every
# process Wine maps the shared user data at its fixed address (0x7ffe0000);
# with a randomised layout something sometimes lies there already, and the
# process exits with code 1 before the program starts ("failed to map the
# shared user data: c0000018", which WINEDEBUG=-all hides): 2 starts in 12,000
# here, about one full test run in ten. With one layout every time, none.
#
# A program that fails before it prints anything on its standard output is
# named with its exit code, so that a test log is never empty. Without Wine the
# call prints VYXHLR_SKIP_MARK (ctest then reports the test as skipped) and
# what to install, and fails.
#
# Environment: WINEDEBUG (default -all; -all,err+module names a missing DLL),
# VYXHLR_WINE (the wine64 loader), VYXHLR_WINESERVER, VYXHLR_WINE_LINGER
# (seconds the server outlives its last program, default 60), VYXHLR_SKIP_MARK.
set -eu

if [ "$#" -lt 2 ]; then
  echo "usage: $0 <prefix-dir> <program.exe> [arguments...] | --boot | --stop" >&2
  exit 2
fi

WINEPREFIX=$1
shift
case $WINEPREFIX in
  /*) ;;
  *) WINEPREFIX=$(pwd)/$WINEPREFIX ;;
esac
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts while the prefix is made.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

wine=${VYXHLR_WINE:-/usr/lib/wine/wine64}
wineserver=${VYXHLR_WINESERVER:-/usr/lib/wine/wineserver64}
linger=${VYXHLR_WINE_LINGER:-60}

if [ ! -x "$wine" ] || [ ! -x "$wineserver" ]; then
  echo "${VYXHLR_SKIP_MARK:-$0:} no Wine at $wine: install the Debian packages wine and wine64"
  exit 1
fi

if [ "$1" = "--stop" ]; then
  if [ ! -d "$WINEPREFIX" ]; then
    echo "$0: no Wine prefix at $WINEPREFIX: nothing to stop" >&2
    exit 1
  fi
  # Ends the server and every program of the prefix; returns once they are
  # gone. (Not -w: with no server up, that starts one and waits for it.)
  "$wineserver" -k </dev/null >/dev/null 2>&1 9>&- || true
  exit 0
fi

mkdir -p "$WINEPREFIX"
# setarch -R: one address-space layout for every Wine process (see above),
# where the system allows it.
norandom=""
if setarch -R true 2>/dev/null; then
  norandom="setarch -R"
fi
# One caller at a time makes the prefix and starts the server; the others wait
# here and then find it running (wineserver -p exits non-zero when a server for
# the prefix is up already).
(
  flock 9
  # The server and the services outlive this call: they must not hold the lock.
  if "$wineserver" "-p$linger" </dev/null >/dev/null 2>&1 9>&-; then
    $norandom "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"

if [ "$1" = "--boot" ]; then
  exit 0
fi

# The program's standard output passes through as it comes; only whether any
# came, and the exit code, are kept aside.
status=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$status" "$status.silent"' EXIT
{
  code=0
  $norandom "$wine" "$@" || code=$?
  echo "$code" >"$status"
} | {
  if IFS= read -r line || [ -n "$line" ]; then
    printf '%s\n' "$line"
    cat
  else
    : >"$status.silent"
  fi
}
code=$(cat "$status")
if [ "$code" -ne 0 ] && [ -e "$status.silent" ]; then
  hint=""
  # 53 is STATUS_DLL_NOT_FOUND's low byte.
  [ "$code" -ne 53 ] || hint=" (a DLL not found: WINEDEBUG=-all,err+module names it)"
  echo "$0: test process exited with code $code before printing anything$hint" >&2
fi
exit "$code"
