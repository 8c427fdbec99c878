"""Checks who uses whom among the folders of src/, as docs/building.md says:

- every #include "..." of a file in src/ names a file of its own folder or
  of a folder that its folder may use, by the table under "How the folders
  of src/ use each other" in docs/building.md, read from there;
- the portable folders include no Windows or other system header: only the
  C++ standard library's (<string>, <cstdint>, ...); a quoted include that
  names no file of src/ ("windows.h") is a system header too;
- nothing in src/ uses tests/, standin/ or bench/.

Prints FILE:LINE: why for each use against the rule and exits with 1 when
there is one. It checks structure, not amounts.

  check_structure.py [--junit OUT.xml] [--root DIR]

--root checks another tree laid out the same way, by its own
docs/building.md.
"""
import re
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # importing junit.py leaves no __pycache__ in the tree
from junit import write as write_junit  # noqa: E402  (beside this file)

RULE_DOC = "docs/building.md"
RULE_HEADING = "## How the folders of src/ use each other"
CODE = re.compile(r"`([^`]+)`")
# Where Windows headers belong; every other folder is portable.
WINDOWS_SIDE = {"win32", "about"}
WINDOWS_FILES = {"entry/main_win32.cpp"}
# Included by bare name from the resources folder or the build's generated
# files (made from templates in it).
RESOURCE_NAMES = {"version.h"}
OUTSIDE_SRC = ("support/", "tests/", "standin/", "bench/", "records.h", "harness.h")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_rule(docs):
    """The table under RULE_HEADING: {folder: the folders it may use}, in the
    table's order, and {file: the further folders that file alone may use}.

    A row is `folder/` | `used`, `used`, ...; a part after ";" that names a
    file ("its `main_win32.cpp` alone also `about` and `win32`") gives that
    file's own further uses. "none" names nothing."""
    uses, file_uses = {}, {}
    lines = docs.read_text().splitlines()
    if RULE_HEADING not in lines:
        return uses, file_uses
    for line in lines[lines.index(RULE_HEADING) + 1:]:
        if line.startswith("#"):
            break
        cells = line.strip().strip("|").split("|")
        if not line.startswith("|") or len(cells) != 2:
            continue
        # The header and the |---| row name no folder.
        folders = [name.rstrip("/") for name in CODE.findall(cells[0])]
        first, *further = cells[1].split(";")
        for folder in folders:
            uses[folder] = set(CODE.findall(first))
            for part in further:
                names = CODE.findall(part)
                for file in (name for name in names if "." in name):
                    file_uses[f"{folder}/{file}"] = {name for name in names if "." not in name}
    return uses, file_uses


def rule_problems(rule):
    """Why the table itself cannot be the rule: missing, naming a folder it
    has no row for, or a loop (a folder uses only folders after it)."""
    uses, file_uses = rule
    if not uses:
        return [f'no table under "{RULE_HEADING}"']
    order = list(uses)
    found = []
    for room, used_set in [*uses.items(), *file_uses.items()]:
        for used in sorted(used_set):
            if used not in uses:
                found.append(f"{room}: {used} has no row of its own")
            elif order.index(used) <= order.index(room.split("/")[0]):
                found.append(f"{room}: uses {used}, which comes before it: a loop can form")
    return found


def problems(root, rule):
    """(file, line, why) for every use against the rule under root/src."""
    uses, file_uses = rule
    src = root / "src"
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        room = relative.split("/")[0]
        if room not in uses:
            found.append((path, 1, f"{room}/ is no folder of the rule; add it to the table of "
                                   f"{RULE_DOC}"))
            continue
        allowed = uses[room] | file_uses.get(relative, set())
        portable = room not in WINDOWS_SIDE and relative not in WINDOWS_FILES
        system_header = f"{room}/ is portable and includes no Windows or other system header"
        lines = path.read_text(errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if portable and ("." in name or "/" in name):
                    found.append((path, number, f"<{name}>: {system_header}"))
                continue
            if name.startswith(OUTSIDE_SRC):
                found.append((path, number, f'"{name}": src/ never uses the tests, the stand-in '
                                            f"or the bench"))
                continue
            # A quoted name that no file of src/ answers is found on the
            # compiler's own paths, like <windows.h>.
            if "/" in name:
                used, in_src = name.split("/")[0], (src / name).is_file()
            elif (src / "resources" / name).exists() or name in RESOURCE_NAMES:
                used, in_src = "resources", True
            else:
                used, in_src = room, (path.parent / name).is_file()
            if used not in uses:
                found.append((path, number, f'"{name}": {used}/ is no folder of src/'))
            elif used != room and used not in allowed:
                found.append((path, number, f'"{name}": {room}/ may not use {used}/ '
                                            f"({RULE_DOC})"))
            elif not in_src and portable:
                found.append((path, number, f'"{name}": {system_header}'))
    return found


def self_test(rule):
    """The check finds a Windows header in a portable folder, written either
    way, and platform/ using win32/, and nothing in a tree that keeps the
    rule."""
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        files = {
            "src/platform/platform.h": "#pragma once\n",
            "src/text/good.h": '#pragma once\n#include "platform/platform.h"\n',
            "src/text/good.cpp": '#include <string>\n#include "good.h"\n',
            "src/win32/good.cpp": '#include <windows.h>\n#include "text/good.h"\n',
            "src/text/bad.cpp": '#include <string>\n#include <windows.h>\n',
            "src/text/quoted.cpp": '#include "good.h"\n#include "windows.h"\n',
            "src/platform/bad.h": '#pragma once\n#include "win32/handles.h"\n',
        }
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        got = sorted((path.relative_to(root).as_posix(), line)
                     for path, line, _ in problems(root, rule))
        return got == [("src/platform/bad.h", 2), ("src/text/bad.cpp", 2),
                       ("src/text/quoted.cpp", 2)], got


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
    rule = read_rule(root / RULE_DOC)
    broken_rule = rule_problems(rule)
    for why in broken_rule:
        print(f"{RULE_DOC}: {why}")
    found = problems(root, rule) if rule[0] else []
    for path, line, why in found:
        print(f"{path.relative_to(root)}:{line}: {why}")
    test_passed, test_got = self_test(rule)
    if not test_passed:
        print(f"scripts/lib/check_structure.py: the self-test found {test_got}")
    ok = not found and not broken_rule
    print(f"structure: {len(found)} uses against the rule")
    if junit:
        seconds = time.time() - started
        listed = "\n".join([f"{RULE_DOC}: {why}" for why in broken_rule] +
                           [f"{path.relative_to(root)}:{line}: {why}" for path, line, why in found])
        write_junit(junit, "structure", [
            ("FoldersUseOnlyWhatTheRuleAllows", seconds,
             None if ok else f"{len(found)} uses against the rule" if found
             else f"the table of {RULE_DOC} is no rule", listed or None),
            ("TheCheckFindsWhatBreaksTheRule", 0,
             None if test_passed else "the self-test failed", str(test_got)),
        ])
    return 0 if ok and test_passed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
