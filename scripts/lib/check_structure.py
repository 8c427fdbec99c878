"""Checks who uses whom among the folders of src/, as docs/building.md says:

- every #include "..." of a file in src/ names a file of its own folder or
  of a folder that its folder may use;
- the portable folders include no Windows or other system header: only the
  C++ standard library's (<string>, <cstdint>, ...);
- nothing in src/ uses tests/, standin/ or bench/.

Prints FILE:LINE: why for each use against the rule and exits with 1 when
there is one. It checks structure, not amounts.

  check_structure.py [--junit OUT.xml] [--root DIR]

--root checks another tree laid out the same way (the self-test's).
"""
import re
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # importing junit.py leaves no __pycache__ in the tree
from junit import write as write_junit  # noqa: E402  (beside this file)

# Each folder of src/ and the folders it may use. The order is the rule's:
# a folder uses only folders after it, so no loop can form.
USES = {
    "entry": {"host_control", "response", "text", "folders", "platform"},
    "host_control": {"response", "trace", "text", "folders", "platform"},
    "response": {"trace", "folders", "platform", "resources"},
    "trace": {"text", "folders", "platform"},
    "about": {"text", "platform", "win32", "resources"},
    "win32": {"text", "platform"},
    "text": {"platform"},
    "folders": set(),
    "platform": set(),
    "resources": set(),
}
# The program's start puts the Win32 platform and the About window together.
FILE_USES = {"entry/main_win32.cpp": {"about", "win32"}}
# Where Windows headers belong; every other folder is portable.
WINDOWS_SIDE = {"win32", "about"}
WINDOWS_FILES = {"entry/main_win32.cpp"}
# Included by bare name from the resources folder or the build's generated
# files (made from templates in it).
RESOURCE_NAMES = {"version.h"}
OUTSIDE_SRC = ("support/", "tests/", "standin/", "bench/", "records.h", "harness.h")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rule_has_no_loop():
    order = list(USES)
    return all(order.index(used) > order.index(room)
               for room, used in USES.items() for used in used)


def problems(root):
    """(file, line, why) for every use against the rule under root/src."""
    src = root / "src"
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        room = relative.split("/")[0]
        if room not in USES:
            found.append((path, 1, f"{room}/ is no folder of the rule; add it to docs/building.md "
                                   "and scripts/lib/check_structure.py"))
            continue
        allowed = USES[room] | FILE_USES.get(relative, set())
        portable = room not in WINDOWS_SIDE and relative not in WINDOWS_FILES
        lines = path.read_text(errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if portable and ("." in name or "/" in name):
                    found.append((path, number, f"<{name}>: {room}/ is portable and includes no "
                                                f"Windows or other system header"))
                continue
            if name.startswith(OUTSIDE_SRC):
                found.append((path, number, f'"{name}": src/ never uses the tests, the stand-in '
                                            f"or the bench"))
                continue
            if "/" in name:
                used = name.split("/")[0]
            elif (src / "resources" / name).exists() or name in RESOURCE_NAMES:
                used = "resources"
            else:
                used = room
            if used == room:
                continue
            if used not in USES:
                found.append((path, number, f'"{name}": {used}/ is no folder of src/'))
            elif used not in allowed:
                found.append((path, number, f'"{name}": {room}/ may not use {used}/ '
                                            f"(docs/building.md)"))
    return found


def self_test():
    """The check finds a Windows header in a portable folder and platform/
    using win32/, and nothing in a tree that keeps the rule."""
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        files = {
            "src/text/good.cpp": '#include <string>\n#include "platform/platform.h"\n',
            "src/win32/good.cpp": '#include <windows.h>\n#include "text/good.h"\n',
            "src/text/bad.cpp": '#include <string>\n#include <windows.h>\n',
            "src/platform/bad.h": '#pragma once\n#include "win32/handles.h"\n',
        }
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        got = sorted((path.relative_to(root).as_posix(), line) for path, line, _ in problems(root))
        return got == [("src/platform/bad.h", 2), ("src/text/bad.cpp", 2)], got


def main(argv):
    junit = root = None
    args = argv[1:]
    while args:
        if args[0] == "--junit" and len(args) > 1:
            junit, args = args[1], args[2:]
        elif args[0] == "--root" and len(args) > 1:
            root, args = Path(args[1]), args[2:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    started = time.time()
    root = root or Path(__file__).resolve().parents[2]
    found = problems(root)
    for path, line, why in found:
        print(f"{path.relative_to(root)}:{line}: {why}")
    loop_free = rule_has_no_loop()
    if not loop_free:
        print("scripts/lib/check_structure.py: the rule itself has a loop")
    test_passed, test_got = self_test()
    if not test_passed:
        print(f"scripts/lib/check_structure.py: the self-test found {test_got}")
    ok = not found and loop_free
    print(f"structure: {len(found)} uses against the rule")
    if junit:
        seconds = time.time() - started
        listed = "\n".join(f"{path.relative_to(root)}:{line}: {why}" for path, line, why in found)
        write_junit(junit, "structure", [
            ("FoldersUseOnlyWhatTheRuleAllows", seconds,
             None if ok else f"{len(found)} uses against the rule", listed or None),
            ("TheCheckFindsWhatBreaksTheRule", 0,
             None if test_passed else "the self-test failed", str(test_got)),
        ])
    return 0 if ok and test_passed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
