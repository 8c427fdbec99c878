"""The one writer of JUnit XML reports for checks that are not GoogleTest or
node programs: the executable check, the clock suite, the release suite, the
fuzz run, the static checks and the link check. Everything is escaped by
ElementTree.

  junit.py run OUT SUITE CASE EXIT_CODE SECONDS LOG
      One testcase; it fails when EXIT_CODE is not 0, with the end of LOG as
      its failure text.
  junit.py cases OUT SUITE CASES
      One testcase per line of the file CASES (- for standard input):
      NAME<TAB>SECONDS<TAB>MESSAGE, where an empty MESSAGE means passed and
      any other text is why it failed.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def write(out, suite, cases):
    """cases: (name, seconds, failure message or None, failure text or None)."""
    failures = sum(1 for case in cases if case[2] is not None)
    total = sum(float(case[1] or 0) for case in cases)
    root = ET.Element("testsuites")
    s = ET.SubElement(root, "testsuite", name=suite, tests=str(len(cases)),
                      failures=str(failures), errors="0", time=f"{total:g}")
    for name, seconds, message, text in cases:
        c = ET.SubElement(s, "testcase", classname=suite, name=name, time=f"{float(seconds or 0):g}")
        if message is not None:
            failure = ET.SubElement(c, "failure", message=message)
            failure.text = text if text is not None else message
    ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=True)


def tail(log, lines=80):
    try:
        return "\n".join(Path(log).read_text(errors="replace").splitlines()[-lines:])
    except OSError as error:
        return str(error)


def main(argv):
    if len(argv) == 8 and argv[1] == "run":
        out, suite, case, rc, seconds, log = argv[2:8]
        failed = rc != "0"
        write(out, suite, [(case, seconds, f"exit code {rc}" if failed else None,
                            tail(log) if failed else None)])
        return 0
    if len(argv) == 5 and argv[1] == "cases":
        out, suite, source = argv[2:5]
        text = sys.stdin.read() if source == "-" else Path(source).read_text(errors="replace")
        cases = []
        for line in text.splitlines():
            if not line.strip():
                continue
            name, seconds, message = (line.split("\t", 2) + ["", ""])[:3]
            cases.append((name, seconds, message or None, None))
        if not cases:
            cases.append(("NoCasesReported", "0", "the check reported no cases", None))
        write(out, suite, cases)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
