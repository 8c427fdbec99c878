"""Writes a JUnit XML report with one testcase, for checks that are not
GoogleTest programs (the fuzz run, the static checks).

Usage: junit.py OUT SUITE CASE EXIT_CODE SECONDS LOG  The case fails when
EXIT_CODE is not 0; the end of LOG goes into the failure message.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

out, suite, case, rc, seconds, log = sys.argv[1:7]
suites = ET.Element("testsuites")
s = ET.SubElement(suites, "testsuite", name=suite, tests="1",
                  failures="0" if rc == "0" else "1", time=seconds)
c = ET.SubElement(s, "testcase", classname=suite, name=case, time=seconds)
if rc != "0":
    try:
        tail = Path(log).read_text(errors="replace").splitlines()[-80:]
    except OSError as error:
        tail = [str(error)]
    failure = ET.SubElement(c, "failure", message=f"exit code {rc}")
    failure.text = "\n".join(tail)
ET.ElementTree(suites).write(out, encoding="utf-8", xml_declaration=True)
