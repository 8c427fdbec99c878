"""Adds up the JUnit XML files of a test run and prints 'N passed, M failed'.

Usage: summary.py RESULTS_DIR SUITE...  A named suite without its NAME.xml
counts as one failed test: it crashed or never ran.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

results = Path(sys.argv[1])
passed = failed = skipped = 0
for suite in sys.argv[2:]:
    path = results / f"{suite}.xml"
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"{suite}: no results ({error})")
        failed += 1
        continue
    cases = list(root.iter("testcase"))
    bad = [c for c in cases if c.find("failure") is not None or c.find("error") is not None]
    skip = [c for c in cases if c.find("skipped") is not None or c.get("status") == "notrun"]
    for c in bad:
        print(f"{suite}: FAILED {c.get('classname')}.{c.get('name')}")
    print(f"{suite}: {len(cases) - len(bad) - len(skip)} passed, {len(bad)} failed, {len(skip)} skipped")
    passed += len(cases) - len(bad) - len(skip)
    failed += len(bad)
    skipped += len(skip)
print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
sys.exit(1 if failed else 0)
