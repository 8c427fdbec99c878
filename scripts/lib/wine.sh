# Sourced by the scripts: a quiet 32-bit Wine prefix, a display and a
# persistent wineserver, each started only when missing and stopped by
# wine_stop_started when the caller started it.
#
# A suite that needs a prefix of its own keeps it beside this one as
# <prefix>-NAME, so that neither this one nor a developer's own is touched.

export WINEARCH=win32
export WINEPREFIX="${KESTRIN_WINEPREFIX:-$HOME/.cache/kestrin/wine32}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

_started_xvfb=
_started_wineserver=

# From here on (call it in a subshell), the 64-bit prefix: <prefix>-wow64, or
# KESTRIN_WINEPREFIX_WOW64. A 32-bit program runs there under WoW64, its
# System32 being syswow64.
wine_use_wow64() {
  export WINEARCH=win64
  export WINEPREFIX="${KESTRIN_WINEPREFIX_WOW64:-$WINEPREFIX-wow64}"
  _started_wineserver=
}

wine_prefix_ready() {
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q "^#arch=$WINEARCH\$" "$WINEPREFIX/system.reg"; then
    echo "$WINEPREFIX is not a $WINEARCH prefix; leaving it alone" >&2
    return 1
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1
    # -w alone would wait forever on a persistent server; stopping it saves the registry.
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    [ -z "$_started_wineserver" ] || wineserver -p
  fi
  # Without a window manager a managed window can keep Wine waiting for one.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}

wine_set_dpi() { # dpi
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

display_ready() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in 91 92 93 94 95 96 97 98 99; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    _started_xvfb=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start on :$n" >&2
    return 1
  done
  echo "no free display number" >&2
  return 1
}

wineserver_ready() {
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null  # a transient one would refuse -p
  wineserver -p && _started_wineserver=1
}

wine_stop_started() {
  if [ -n "$_started_wineserver" ]; then wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; fi
  if [ -n "$_started_xvfb" ]; then kill "$_started_xvfb" 2>/dev/null; wait "$_started_xvfb" 2>/dev/null; fi
  return 0
}
