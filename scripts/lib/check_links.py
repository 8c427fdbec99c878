"""Checks that every relative link and image in the repository's Markdown
files leads somewhere: the file or folder exists, and a #fragment names a
heading of the Markdown file it points into.

  check_links.py [--junit OUT.xml]

Looks at every *.md file below the repository's root except in .git/,
build/, dist/ and node_modules/. Links with a scheme (https:, mailto:, ...)
are not followed. Text in code spans and fenced code blocks is not a link.
Prints one line per broken link, "FILE:LINE: TARGET: why", and exits with 1
when there is any. With --junit the outcome is also a JUnit report with one
testcase, written by junit.py beside this file.

It also makes the release zip's README.txt from docs/windows.md with
readme_txt.py, without writing it, so that Markdown the converter refuses
fails here, long before a release: a second testcase.
"""
import functools
import os
import re
import sys
import time
from pathlib import Path
from urllib.parse import unquote

sys.dont_write_bytecode = True  # importing junit.py leaves no __pycache__ in the tree
from junit import write as write_junit  # noqa: E402  (beside this file)
from readme_txt import Refused, convert, project_version  # noqa: E402  (beside this file)

ROOT = Path(__file__).resolve().parents[2]
SKIPPED_FOLDERS = {".git", "build", "dist", "node_modules"}

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
# The "](target" of [text](target) and ![alt](target), so that an image
# inside a link's text is found too; the target may hold balanced parentheses.
INLINE = re.compile(r"\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)")
# [label]: target
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
HEADING = re.compile(r"^ {0,3}#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")


def markdown_files():
    found = []
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = [name for name in subfolders if name not in SKIPPED_FOLDERS]
        found += [Path(folder) / name for name in files if name.endswith(".md")]
    return sorted(found)


def outside_fences(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opening = FENCE.match(line)
        if fence:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
        elif opening:
            fence = opening.group(1)
        else:
            yield number, line


def prose_lines(text):
    """outside_fences, with code spans blanked."""
    for number, line in outside_fences(text):
        yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """The anchor GitHub gives a heading: its text in lower case, without
    punctuation, blanks turned into hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = re.sub(r"[`*]", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


@functools.cache
def anchors(path):
    """The anchors of a Markdown file's headings (# style), repeated ones
    numbered as GitHub does: name, name-1, name-2."""
    found, seen = set(), {}
    for _, line in outside_fences(path.read_text(encoding="utf-8")):
        heading = HEADING.match(line)
        if heading:
            base = slug(heading.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def targets(text):
    for number, line in prose_lines(text):
        for match in INLINE.finditer(line):
            yield number, match.group(1)
        definition = DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)


def problem(source, target):
    """Why target, as written in source, leads nowhere; None when it resolves."""
    target = target.strip("<>")
    if not target:
        return "empty link"
    if SCHEME.match(target) or target.startswith("//"):
        return None
    path_part, _, fragment = target.partition("#")
    path_part = unquote(path_part.split("?", 1)[0])
    if not path_part:
        destination = source
    elif path_part.startswith("/"):
        destination = ROOT / path_part.lstrip("/")
    else:
        destination = source.parent / path_part
    if not destination.exists():
        return "no such file"
    try:
        destination.resolve().relative_to(ROOT)
    except ValueError:
        return "outside the repository"
    if fragment and destination.is_file() and destination.suffix == ".md":
        if unquote(fragment).lower() not in anchors(destination.resolve()):
            return f"no heading #{fragment} in {destination.resolve().relative_to(ROOT)}"
    return None


def main(argv):
    junit = None
    if len(argv) == 3 and argv[1] == "--junit":
        junit = argv[2]
    elif len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    started = time.monotonic()
    broken = []
    files = markdown_files()
    for path in files:
        for number, target in targets(path.read_text(encoding="utf-8")):
            why = problem(path, target)
            if why:
                broken.append(f"{path.relative_to(ROOT)}:{number}: {target}: {why}")
    for line in broken:
        print(line)
    print(f"links: {len(files)} Markdown files, {len(broken)} broken links")
    links_seconds = f"{time.monotonic() - started:.3f}"
    started = time.monotonic()
    try:
        convert(ROOT / "docs" / "windows.md", project_version())
        refused = None
    except Refused as error:
        refused = str(error)
        print(f"README.txt: {refused}")
    if junit:
        failure = (f"{len(broken)} broken links", "\n".join(broken)) if broken else (None, None)
        readme_failure = (refused, refused) if refused else (None, None)
        write_junit(junit, "links", [
            ("EveryRelativeLinkResolves", links_seconds, *failure),
            ("WindowsPageMakesTheZipReadme", f"{time.monotonic() - started:.3f}", *readme_failure),
        ])
    return 1 if broken or refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
