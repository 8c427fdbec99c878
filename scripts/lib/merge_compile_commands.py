"""Merges the compile commands of several builds into one database for
clang-tidy: each source file once, from the first build that compiles it.
MinGW commands get MinGW's C++ header folders, which clang does not find.

Usage: merge_compile_commands.py OUT "MINGW_CXX_INCLUDE_DIRS" BUILD_DIR...
"""
import json
import sys
from pathlib import Path

out, mingw_dirs, builds = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
merged, seen = [], set()
for build in builds:
    path = Path(build) / "compile_commands.json"
    if not path.exists():
        continue
    for entry in json.loads(path.read_text()):
        source = str(Path(entry["directory"], entry["file"]).resolve())
        if source in seen or "/_deps/" in source or "googletest" in source:
            continue
        seen.add(source)
        command = entry["command"]
        if "mingw32" in command.split()[0]:
            extra = " ".join(f"-isystem {d}" for d in mingw_dirs)
            compiler, rest = command.split(" ", 1)
            command = f"{compiler} {extra} {rest}"
        merged.append({"directory": entry["directory"], "file": source, "command": command})
Path(out).write_text(json.dumps(merged, indent=1))
