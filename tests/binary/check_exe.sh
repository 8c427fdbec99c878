#!/usr/bin/env bash
# Checks the shipped executable itself: a 32-bit GUI program whose load-time
# imports are system DLLs that every route needs; shell32, winmm and gdi32 are
# bound by name when a route first needs them.
# Usage: check_exe.sh Kestrin.exe REPORT.xml
set -uo pipefail
exe=$1
report=$2
allowed='^(KERNEL32|USER32|msvcrt)\.dll$'

cases=""
failures=0
check() { # name message-or-empty
  if [ -z "$2" ]; then
    cases+="<testcase classname=\"Executable\" name=\"$1\"/>"
  else
    failures=$((failures + 1))
    cases+="<testcase classname=\"Executable\" name=\"$1\"><failure message=\"$2\"/></testcase>"
    echo "$1: $2"
  fi
}

kind=$(file -b "$exe")
case "$kind" in
  "PE32 executable (GUI) Intel 80386"*) check IsA32BitGuiProgram "" ;;
  *) check IsA32BitGuiProgram "file says: $kind" ;;
esac

imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
echo "imports: $(echo $imports)"
bad=$(echo "$imports" | grep -viE "$allowed" | tr '\n' ' ')
check ImportsOnlySystemDlls "${bad:+not allowed at load time: $bad}"
[ -n "$imports" ] || check ImportsOnlySystemDlls "no import table read"

echo "<testsuites><testsuite name=\"Executable\" failures=\"$failures\">$cases</testsuite></testsuites>" >"$report"
[ $failures -eq 0 ]
