#!/usr/bin/env bash
# The release, as a user gets it: scripts/release run twice, from two copies
# of the tree in folders with different names, some seconds apart. The two
# zips must be the same bytes; then sha256sum -c, the three files in the zip,
# and the executable check on the zipped Kestrin.exe. README.txt must be what
# scripts/lib/readme_txt.py makes of docs/windows.md, with no Markdown left,
# and the converter must refuse pages it cannot render.
#
# Then signed with a throwaway certificate authority and code-signing key made
# here (none is ever kept): signed in the first tree, signed again in the
# second, and the first one's detached signature attached to the second
# tree's own unsigned build. osslsigncode verifies the signature against that
# authority; the signed exe gets the executable check and serves the panel
# under Wine, in a prefix of its own beside the suites' one.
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

# The executable checks of tests/binary on an exe, as cases PREFIX.<check>.
exe_checks() { # prefix exe
  local out
  out=$(mktemp)
  python3 tests/binary/check_exe.py "$2" --cases "$out"
  sed "s/^/$1./" "$out" >>"$cases"
  rm -f "$out"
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
# A zip entry keeps its time in two-second steps.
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
sig=Kestrin-$version-win32.exe.sig
# With its lines joined, as the text is wrapped where it falls.
flat=$(tr -s ' \r\n' ' ' <"$unpacked/README.txt")
for must in "certutil -hashfile $zip SHA256" "sha256sum -c SHA256SUMS" 'plugins\Kestrin\' \
  "Windows XP SP3 to Windows 11" "Ardentel was not restarted" "include.aqx" "Wine" \
  "Digital Signatures" "Get-AuthenticodeSignature" "--attach-signature $sig" \
  "Ardentel was not restarted: Ardentel.exe was not found in the server's folder." \
  "Ardentel was not restarted: Ardentel.exe in the server's folder is not a Windows program."; do
  grep -qF -- "$must" <<<"$flat" || problems+="${problems:+; }no \"$must\""
done
case_result ReadmeIsPlainCrLfTextForNotepad "$problems"

if python3 scripts/lib/readme_txt.py "$version" docs/windows.md >"$work/README.expected" \
  2>"$work/README.log"; then
  if cmp -s "$work/README.expected" "$unpacked/README.txt"; then
    case_result ReadmeIsMadeFromTheWindowsPage ""
  else
    difference=$(diff <(tr -d '\r' <"$work/README.expected") <(tr -d '\r' <"$unpacked/README.txt") |
      head -6 | tr '\n' ' ')
    case_result ReadmeIsMadeFromTheWindowsPage \
      "the zipped README.txt is not what readme_txt.py makes of docs/windows.md: $difference"
  fi
else
  case_result ReadmeIsMadeFromTheWindowsPage "readme_txt.py: $(cat "$work/README.log")"
fi

# Not through the converter: what a reader of the zip must not meet.
problems=$(python3 - "$unpacked/README.txt" docs/windows.md "$version" <<'PY'
import re, sys
lines = open(sys.argv[1], "rb").read().decode("ascii", "replace").split("\r\n")
problems = []
title = f"Kestrin {sys.argv[3]} for Ardentel"
if lines[:2] != [title, "=" * len(title)]:
    problems.append(f"does not start with {title!r} underlined")
for number, line in enumerate(lines, 1):
    if re.search(r"`|\*\*|\]\(|^#", line):
        problems.append(f"line {number} holds Markdown: {line.strip()[:40]!r}")
    if len(line) > 76 and not line.startswith("    "):
        problems.append(f"line {number} is {len(line)} columns long")
page = open(sys.argv[2]).read().splitlines()
headings = [re.sub(r"[`*]", "", line[3:]) for line in page if line.startswith("## ")]
for heading in headings + ["Licence"]:
    at = [i for i, line in enumerate(lines[:-1]) if line == heading and lines[i + 1] == "-" * len(heading)]
    if not at:
        problems.append(f"no heading {heading!r}")
if lines[-4:] != ["Licence", "-------", "MIT licence; see LICENSE.txt.", ""]:
    problems.append("does not end with the Licence section")
print("; ".join(problems[:5] + [f"{len(problems) - 5} more"] * (len(problems) > 5)))
PY
)
case_result ReadmeHoldsNoMarkdownAndEveryHeading "$problems"

# Pages the converter cannot render: each must fail, naming its line.
bad_pages=(
  5 '## A\n\nText.\n\nCaf\xc3\xa9 au lait.\n'
  3 '## A\n\n| a | b |\n|---|---|\n'
  3 '## A\n\n### B\n'
  4 '## A\n\nsee\n[the page][page]\n\n[page]: restart.md\n'
  3 '## A\n\nan *emphasis*\n'
  4 '## A\n\n- a\n  - b\n'
  3 '## A\n\n    indented code\n'
  3 '## A\n\n```\nnever closed\n'
  3 '## A\n\n<b>HTML</b>\n'
  3 '## A\n\nKestrin-0.9.0-win32.zip\n'
)
problems=
for ((i = 0; i < ${#bad_pages[@]}; i += 2)); do
  printf '%b' "${bad_pages[i + 1]}" >"$work/refused.md"
  if out=$(python3 scripts/lib/readme_txt.py "$version" "$work/refused.md" 2>&1 >/dev/null); then
    problems+="${problems:+; }accepted ${bad_pages[i + 1]}"
  elif ! grep -q "refused.md:${bad_pages[i]}: " <<<"$out"; then
    problems+="${problems:+; }for ${bad_pages[i + 1]} not line ${bad_pages[i]}: $out"
  fi
done
case_result ReadmeConverterRefusesWhatItCannotRender "$problems"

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
exe_checks ZippedExe "$unpacked/Kestrin.exe"

# ---------------------------------------------------------------------------
# Signed.

# A certificate authority and a code-signing certificate from it, valid from
# 2000 to 2099 so that any commit's time lies inside, and the signer's key in
# a PKCS#12 file with a password in a file.
make_signing_key() { # folder
  local dir=$1
  mkdir -p "$dir/ca" && cd "$dir" || return 1
  cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = ca
database = ca/index.txt
new_certs_dir = ca
serial = ca/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[authority]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
  touch ca/index.txt && echo 01 >ca/serial && echo "throwaway $RANDOM$RANDOM" >password.txt &&
    openssl genrsa -out ca.key 2048 &&
    openssl req -new -key ca.key -subj "/CN=Kestrin release test CA" -out ca.csr &&
    openssl ca -batch -config ca.cnf -selfsign -keyfile ca.key -in ca.csr -out ca.pem -notext \
      -startdate 20000101000000Z -enddate 20991231000000Z -extensions authority &&
    openssl genrsa -out signer.key 2048 &&
    openssl req -new -key signer.key -subj "/CN=Kestrin release test signer" -out signer.csr &&
    openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in signer.csr -out signer.pem \
      -notext -startdate 20000101000000Z -enddate 20991231000000Z -extensions code_signing &&
    openssl pkcs12 -export -inkey signer.key -in signer.pem -passout file:password.txt \
      -out signer.pfx
}

# scripts/release ARGS in TREE, its dist/ kept as $work/LABEL.
release_in() { # tree label args...
  local tree=$1 label=$2
  shift 2
  if ! (cd "$tree" && scripts/release "$@") >"$work/$label.log" 2>&1; then
    tail -20 "$work/$label.log"
    return 1
  fi
  rm -rf "${work:?}/$label" && cp -r "$tree/dist" "$work/$label"
}

same_dist() { # label label: nothing when both hold the same files with the same bytes
  local a=$work/$1 b=$work/$2 file out=
  [ "$(ls "$a")" = "$(ls "$b")" ] || { echo "files: $(ls "$a" | tr '\n' ' ')/ $(ls "$b" | tr '\n' ' ')"; return; }
  for file in "$a"/*; do
    cmp -s "$file" "$b/${file##*/}" || out+="${out:+; }${file##*/} differs"
  done
  if ! cmp -s <(unzip -p "$a/$zip" Kestrin.exe) <(unzip -p "$b/$zip" Kestrin.exe); then
    out+="; Kestrin.exe differs at $(cmp <(unzip -p "$a/$zip" Kestrin.exe) <(unzip -p "$b/$zip" Kestrin.exe) 2>&1 | sed 's/.*differ: //')"
  fi
  echo "$out"
}

keys=$work/keys
cp -r "$first/dist" "$work/unsigned"
signed=
if (make_signing_key "$keys") >"$work/keys.log" 2>&1; then
  sign=(--sign "$keys/signer.pfx" --password-file "$keys/password.txt")
  if release_in "$first" signed "${sign[@]}"; then
    signed=1
    cat "$work/signed.log"
    case_result SignedReleaseBuilds ""
  else
    case_result SignedReleaseBuilds "scripts/release --sign failed (see its log above)"
  fi
else
  cat "$work/keys.log"
  case_result SignedReleaseBuilds "no throwaway key: openssl failed (see its log above)"
fi

if [ -n "$signed" ]; then
  signed_exe=$work/signed-Kestrin.exe
  unzip -p "$work/signed/$zip" Kestrin.exe >"$signed_exe"

  listed=$(cut -d' ' -f3 "$work/signed/SHA256SUMS" | tr '\n' ' ')
  if out=$(cd "$work/signed" && sha256sum -c SHA256SUMS 2>&1) && [ "$listed" = "$zip $sig " ]; then
    case_result SignedChecksumFileListsTheZipAndTheSignature ""
  else
    case_result SignedChecksumFileListsTheZipAndTheSignature "lists: $listed; sha256sum -c: $out"
  fi

  verify=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$signed_exe" 2>&1)
  if [ $? -eq 0 ] && grep -q '^Signature verification: ok' <<<"$verify"; then
    case_result SignatureVerifiesAgainstTheAuthority ""
  else
    case_result SignatureVerifiesAgainstTheAuthority "osslsigncode verify: $(grep -iE 'error|fail|mismatch' <<<"$verify" | head -3 | tr '\n' ' ')"
  fi

  # The signing time is the commit's, as OpenSSL prints it: "Dec  3 09:13:25 2026 GMT".
  signing_time=$(sed -n 's/^[[:space:]]*Signing time: //p' <<<"$verify")
  commit_time=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%b %e %H:%M:%S %Y GMT')
  if [ "$signing_time" = "$commit_time" ]; then
    case_result SigningTimeIsTheCommitTime ""
  else
    case_result SigningTimeIsTheCommitTime "signed at \"$signing_time\", the commit is of \"$commit_time\""
  fi

  sleep 2  # so that a signing time taken from the clock would differ
  if release_in "$second" signed-again "${sign[@]}"; then
    case_result SigningTwiceGivesTheSameBytes "$(same_dist signed signed-again)"
  else
    case_result SigningTwiceGivesTheSameBytes "the second scripts/release --sign failed"
  fi

  unzip -p "$work/unsigned/$zip" Kestrin.exe >"$work/unsigned-Kestrin.exe"
  if osslsigncode remove-signature -in "$signed_exe" -out "$work/removed.exe" >/dev/null 2>&1 &&
    cmp -s "$work/removed.exe" "$work/unsigned-Kestrin.exe"; then
    case_result RemovingTheSignatureGivesTheUnsignedExe ""
  else
    case_result RemovingTheSignatureGivesTheUnsignedExe "$(cmp "$work/removed.exe" "$work/unsigned-Kestrin.exe" 2>&1)"
  fi

  # What anyone can do with the published signature: build the unsigned exe
  # from their own copy of the source and attach it.
  if release_in "$second" attached --attach-signature "$work/signed/$sig"; then
    case_result AttachedSignatureGivesTheSignedRelease "$(same_dist signed attached)"
  else
    case_result AttachedSignatureGivesTheSignedRelease "scripts/release --attach-signature failed"
  fi

  # One byte of the code changed: the signature no longer holds.
  python3 - "$signed_exe" "$work/flipped.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
for i in range(sections):
    at = pe + 24 + optional + 40 * i
    if data[at:at + 8].rstrip(b"\0") == b".text":
        size, offset = struct.unpack_from("<II", data, at + 16)
        data[offset + size // 2] ^= 0x01
open(sys.argv[2], "wb").write(data)
PY
  flipped=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$work/flipped.exe" 2>&1)
  if [ $? -ne 0 ] && grep -q MISMATCH <<<"$flipped"; then
    case_result FlippedCodeByteFailsVerification ""
  elif cmp -s "$signed_exe" "$work/flipped.exe"; then
    case_result FlippedCodeByteFailsVerification "no .text section found to change"
  else
    case_result FlippedCodeByteFailsVerification "osslsigncode verify still passes, or fails for another reason"
  fi

  exe_checks SignedExe "$signed_exe"

  # The panel route's Wine test, run on the signed exe.
  wine_run=$work/wine-run
  if mkdir -p "$wine_run" && cp build/win32/wine_tests.exe build/win32/standin.exe \
    build/win32/panel.html "$wine_run/" 2>/dev/null; then
    cp "$signed_exe" "$wine_run/Kestrin.exe"
    (
      export KESTRIN_WINEPREFIX="${KESTRIN_WINEPREFIX:-$HOME/.cache/kestrin/wine32}-release"
      source scripts/lib/wine.sh
      trap wine_stop_started EXIT
      display_ready && wineserver_ready && wine_prefix_ready || exit 1
      cd "$wine_run" && timeout 300 wine wine_tests.exe --gtest_filter='PanelRoute.*' \
        --gtest_output=xml:panel.xml
    ) >"$work/wine-run.log" 2>&1
    if grep -q '<testcase name="WritesTheFragmentForEveryOtherRequest"' "$wine_run/panel.xml" 2>/dev/null &&
      ! grep -q '<failure' "$wine_run/panel.xml"; then
      case_result SignedExeServesThePanelUnderWine ""
    else
      tail -20 "$work/wine-run.log"
      case_result SignedExeServesThePanelUnderWine "the panel route's Wine test failed (its log above)"
    fi
  else
    case_result SignedExeServesThePanelUnderWine "no build/win32 Wine test build to run"
  fi
fi

python3 scripts/lib/junit.py cases "$report" Release "$cases"
! cut -f3 "$cases" | grep -q .
