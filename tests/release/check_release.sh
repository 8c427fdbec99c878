#!/usr/bin/env bash
# The release, as a user gets it: scripts/release run twice, from two copies
# of the tree in folders with different names, some seconds apart. The two
# zips must be the same bytes; then sha256sum -c, the three files in the zip,
# and the executable check on the zipped Kestrin.exe.
#
# Usage: check_release.sh REPORT.xml
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
report=$1
cases=$(mktemp)
work=$(mktemp -d /tmp/kestrin-release-check.XXXXXX)
trap 'rm -rf "$work" "$cases"' EXIT
started=$(date +%s)

case_result() { # name message-or-empty
  printf '%s\t%s\t%s\n' "$1" "$(($(date +%s) - started))" "$2" >>"$cases"
  [ -z "$2" ] || echo "$1: $2"
}

# The working tree as git sees it (committed or not), without build output.
copy_tree() { # destination
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$1"
}

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
first=$work/a
second=$work/second-checkout-with-a-longer-name
for tree in "$first" "$second"; do
  copy_tree "$tree"
  if ! (cd "$tree" && scripts/release) >"$tree.log" 2>&1; then
    tail -20 "$tree.log"
    case_result ReleaseBuilds "scripts/release failed in $tree (see its log above)"
    python3 scripts/lib/junit.py cases "$report" Release "$cases"
    exit 1
  fi
  sleep 2  # so that a time stamp in the output would differ
done
case_result ReleaseBuilds ""
cat "$first.log"

version=$(sed -n 's/^project(Kestrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=Kestrin-$version-win32.zip
if [ -f "$first/dist/$zip" ]; then
  case_result ZipIsNamedForTheProjectVersion ""
else
  case_result ZipIsNamedForTheProjectVersion "no dist/$zip; dist holds: $(ls "$first/dist" | tr '\n' ' ')"
fi

if cmp -s "$first/dist/$zip" "$second/dist/$zip" && cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
  case_result TwoBuildsAreByteIdentical ""
else
  diff_at=$(cmp "$first/dist/$zip" "$second/dist/$zip" 2>&1 | head -1)
  exe_diff=$(cmp <(unzip -p "$first/dist/$zip" Kestrin.exe) <(unzip -p "$second/dist/$zip" Kestrin.exe) 2>&1 | head -1)
  case_result TwoBuildsAreByteIdentical "the zips differ: $diff_at; Kestrin.exe: ${exe_diff:-same}"
fi

if out=$(cd "$first/dist" && sha256sum -c SHA256SUMS 2>&1); then
  case_result ChecksumFileVerifies ""
else
  case_result ChecksumFileVerifies "sha256sum -c: $out"
fi

unpacked=$work/unpacked
mkdir -p "$unpacked"
entries=$(python3 - "$first/dist/$zip" "$SOURCE_DATE_EPOCH" <<'PY'
import sys, time, zipfile
archive = zipfile.ZipFile(sys.argv[1])
# A zip keeps the time of day in steps of two seconds.
stamp = time.gmtime(int(sys.argv[2]) // 2 * 2)[:6]
for info in archive.infolist():
    print(info.filename, "same-time" if info.date_time == stamp else f"time={info.date_time}")
PY
)
expected=$'Kestrin.exe same-time\nREADME.txt same-time\nLICENSE.txt same-time'
if [ "$entries" = "$expected" ]; then
  case_result ZipHoldsTheThreeFilesInOrderWithTheCommitTime ""
else
  case_result ZipHoldsTheThreeFilesInOrderWithTheCommitTime "entries: $(echo $entries)"
fi
unzip -q "$first/dist/$zip" -d "$unpacked"

text_problems() { # file: prints what is wrong for Notepad, nothing when fine
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
problems = []
if not data:
    problems.append("empty")
if any(b > 0x7e and b not in b"\r\n\t" or (b < 0x20 and b not in b"\r\n\t") for b in data):
    problems.append("not plain ASCII text")
bare = sum(1 for i, b in enumerate(data) if b == 0x0A and (i == 0 or data[i - 1] != 0x0D))
if bare:
    problems.append(f"{bare} bare LF")
if not data.endswith(b"\r\n"):
    problems.append("no final CR LF")
print("; ".join(problems))
PY
}
problems=$(text_problems "$unpacked/README.txt")
for must in "certutil -hashfile $zip SHA256" "sha256sum -c SHA256SUMS" 'plugins\Kestrin\' \
  "Windows XP SP3 to Windows 11" "Ardentel was not restarted" "include.aqx" "Wine"; do
  grep -qF -- "$must" "$unpacked/README.txt" || problems+="${problems:+; }no \"$must\""
done
case_result ReadmeIsPlainCrLfTextForNotepad "$problems"

problems=$(text_problems "$unpacked/LICENSE.txt")
grep -q '^MIT License' "$unpacked/LICENSE.txt" || problems+="${problems:+; }not the MIT licence"
grep -q 'The Kestrin authors' "$unpacked/LICENSE.txt" || problems+="${problems:+; }no \"The Kestrin authors\""
case_result LicenseIsMitForTheKestrinAuthors "$problems"

if grep -qaF -e "$work" -e "$root" -e "/tmp/" "$unpacked/Kestrin.exe"; then
  case_result ExecutableHoldsNoBuildPath "a build folder's path is inside Kestrin.exe"
else
  case_result ExecutableHoldsNoBuildPath ""
fi

# The shipped exe gets the same checks as the one the other suites test.
exe_cases=$(mktemp)
python3 tests/binary/check_exe.py "$unpacked/Kestrin.exe" --cases "$exe_cases"
sed 's/^/ZippedExe./' "$exe_cases" >>"$cases"
rm -f "$exe_cases"

python3 scripts/lib/junit.py cases "$report" Release "$cases"
! cut -f3 "$cases" | grep -q .
