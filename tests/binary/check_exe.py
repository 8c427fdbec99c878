"""Checks the shipped executable itself, without running it:

- a 32-bit GUI program that Windows XP's loader accepts;
- ASLR, DEP and terminal-server aware;
- no link time stamp, so that two builds of one commit are the same bytes;
- load-time imports only from KERNEL32, USER32 and msvcrt; shell32, winmm,
  gdi32 and ole32 are bound when a route first needs them;
- every function it imports, and every one it binds by name (the list in
  src/win32/system_functions.h), has its minimum Windows version in
  windows_minimums.tsv, and none is newer than Windows XP SP3, unless it is
  bound by name and the table names the test of the path taken without it.

Usage: check_exe.py EXE (--junit REPORT.xml | --cases FILE)
--cases appends NAME<TAB>SECONDS<TAB>MESSAGE lines for scripts/lib/junit.py.
"""
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import junit  # noqa: E402

ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
VERSIONS = ["2000", "XP", "XP SP1", "XP SP2", "XP SP3", "Vista", "7", "8", "8.1", "10"]
OLDEST = "XP SP3"
FLAGS = {
    "DYNAMIC_BASE": "ASLR",
    "NX_COMPAT": "DEP",
    "TERMINAL_SERVICE_AWARE": "terminal-server aware",
}


def pe_dump(exe):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", str(exe)], check=True,
                          capture_output=True, text=True).stdout


def header_value(dump, name):
    m = re.search(rf"^{name}\s+(\S+)", dump, re.M)
    return m.group(1) if m else None


def imports(dump):
    """(dll, function) pairs of the import table, dll lower case."""
    pairs, dll = [], None
    for line in dump.splitlines():
        m = re.match(r"\tDLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if not dll:
            continue
        m = re.match(r"\t[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if m:
            pairs.append((dll, m.group(1)))
        elif re.match(r"\t[0-9a-f]+\s+<none>", line):
            pairs.append((dll, "(by ordinal)"))
    return pairs


def bound_functions():
    text = (ROOT / "src" / "win32" / "system_functions.h").read_text()
    # The lines of the list itself: "  X(winmm, timeGetTime) \\".
    found = re.findall(r"^\s+X\((\w+),\s*(\w+)\)\s*\\?$", text, re.M)
    return [(dll + ".dll", name) for dll, name in found]


def minimums():
    """(dll, function) -> (minimum, fallback test or "")."""
    table = {}
    for line in (HERE / "windows_minimums.tsv").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 3:
            continue
        fallback = fields[4].strip() if len(fields) > 4 else ""
        table[(fields[0].lower(), fields[1])] = (fields[2].strip(), fallback)
    return table


def test_exists(name):
    """A GoogleTest name such as Suite.Case or Prefix/Suite.Case/Row: every
    part of it must stand in one test source."""
    parts = [p for p in re.split(r"[./]", name) if p]
    for source in (ROOT / "tests").rglob("*.cpp"):
        text = source.read_text(errors="replace")
        if all(re.search(rf"\b{re.escape(p)}\b", text) for p in parts):
            return True
    return False


def check_versions(pairs):
    try:
        table = minimums()
    except OSError as error:
        return f"cannot read the table of minimum versions: {error}"
    rank = {v: i for i, v in enumerate(VERSIONS)}
    failures, newer = [], []
    for how, functions in (("imported", pairs), ("bound by name", bound_functions())):
        for dll, function in functions:
            minimum, fallback = table.get((dll, function), ("?", ""))
            name = f"{dll}!{function}"
            if minimum not in rank:
                failures.append(f"{name} ({how}) has no minimum Windows version in "
                                "tests/binary/windows_minimums.tsv")
                continue
            if rank[minimum] <= rank[OLDEST]:
                continue
            newer.append(f"{name} (Windows {minimum}, {how}, fallback test {fallback or 'none'})")
            if how == "imported":
                failures.append(f"{name} needs Windows {minimum} and is imported at load time, "
                                "so Kestrin would not start on older Windows")
            elif not fallback:
                failures.append(f"{name} needs Windows {minimum}; it is bound by name, but the "
                                "table names no test of the path taken without it")
            elif not test_exists(fallback):
                failures.append(f"{name} needs Windows {minimum}; its fallback test {fallback} "
                                "is not in tests/")
    print(f"newer than Windows {OLDEST}: " + ("; ".join(newer) or "none"))
    return "; ".join(failures) or None


def check(exe):
    """Yields (case, failure message or None)."""
    dump = pe_dump(exe)
    kind = subprocess.run(["file", "-b", str(exe)], capture_output=True, text=True).stdout.strip()
    yield "IsA32BitGuiProgram", (None if kind.startswith("PE32 executable (GUI) Intel 80386")
                                 else f"file says: {kind}")

    problems = []
    for major_field in ("MajorSubsystemVersion", "MajorOSystemVersion"):
        minor_field = major_field.replace("Major", "Minor")
        major, minor = header_value(dump, major_field), header_value(dump, minor_field)
        if major is None or minor is None or (int(major), int(minor)) > (5, 1):
            problems.append(f"{major_field} {major}.{minor} is above 5.1, which Windows XP "
                            "refuses to start")
    yield "HeaderLetsWindowsXpStartIt", "; ".join(problems) or None

    flags = set(re.findall(r"^\t+(\w+)$", dump, re.M))
    missing = [f"{flag} ({what})" for flag, what in FLAGS.items() if flag not in flags]
    yield "AslrDepAndTerminalServerAware", ("missing " + ", ".join(missing)) if missing else None

    stamp = re.search(r"^Time/Date\s+(.*)$", dump, re.M)
    yield "HasNoTimeStamp", (None if stamp and stamp.group(1).startswith("Thu Jan  1 00:00:00 1970")
                             else f"linked with the time stamp {stamp.group(1) if stamp else '?'}")

    pairs = imports(dump)
    dlls = sorted({dll for dll, _ in pairs})
    print("load-time imports: " + " ".join(dlls))
    bad = [dll for dll in dlls if dll not in ALLOWED_DLLS]
    if not pairs:
        yield "ImportsOnlySystemDlls", "no import table read"
    else:
        yield "ImportsOnlySystemDlls", ("not allowed at load time: " + " ".join(bad)) if bad else None

    yield "EveryFunctionRunsOnWindowsXpSp3", check_versions(pairs)


def main(argv):
    if len(argv) != 4 or argv[2] not in ("--junit", "--cases"):
        print(__doc__, file=sys.stderr)
        return 2
    exe, mode, out = argv[1], argv[2], argv[3]
    try:
        results = list(check(exe))
    except (OSError, subprocess.CalledProcessError) as error:
        results = [("ReadsTheExecutable", str(error))]
    for name, message in results:
        if message:
            print(f"{name}: {message}")
    if mode == "--junit":
        junit.write(out, "Executable", [(name, "0", message, None) for name, message in results])
    else:
        with open(out, "a") as cases:
            for name, message in results:
                cases.write(f"{name}\t0\t{(message or '').replace(chr(9), ' ')}\n")
    return 1 if any(message for _, message in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
