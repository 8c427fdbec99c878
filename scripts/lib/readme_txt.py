"""Makes the release zip's README.txt from docs/windows.md: plain ASCII text
with CR LF line ends, for Notepad.

  readme_txt.py [VERSION [MARKDOWN]]

Prints the text. VERSION defaults to the project version in CMakeLists.txt,
MARKDOWN to docs/windows.md.

The text starts with "Kestrin VERSION for Ardentel" and a short intro, in
place of what the page holds before its first "## " heading (its title and
whom it is for), and ends with a Licence section. Of Markdown it knows:

  ## Heading            a title line underlined with dashes
  paragraphs            wrapped at 76 columns
  - item, 1. step       one level, with paragraphs and fences of their own
  ``` fences            their lines as they are, indented by four
  `code`                without backticks, never broken across lines
  **bold**              without stars
  [text](target)        the text; "([text](page.md))", an aside that is only
                        a link to another page, is dropped

Anything else (non-ASCII, tables, other headings, emphasis, reference
links, HTML, nested lists, indented code) it refuses rather than write
something wrong: it exits with 1 and prints FILE:LINE: why. So does a
"Kestrin-X-win32" that names another version than VERSION.
"""
import os
import re
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WIDTH = 76
INTRO = ("Kestrin is a plugin for the Ardentel file-sharing web server: it adds Stop and "
         "Restart buttons to the server's web interface and carries them out.")
LICENCE = ["Licence", "-------", "MIT licence; see LICENSE.txt."]

MARKER = re.compile(r"(-|\d+\.) ")
FENCE = re.compile(r"(`{3,})[\w-]*$")
UNHANDLED_START = re.compile(r"[>|<]|[*+] |~~~|#|(?:[-*_=] *){3,}$")
INLINE = re.compile(
    r" ?\(\[(?P<aside>[^\]]*)\]\((?P<page>[^)#:\s][^):\s]*)\)\)"
    r"|(?P<ticks>`+)(?P<code>.+?)(?P=ticks)"
    r"|\[(?P<text>[^\]]*)\]\((?P<target>[^()\s]*)\)"
    r"|\*\*(?P<bold>[^*]+)\*\*")
LEFTOVER = re.compile(r"[`*\[\]\\]|(?<!\w)_|_(?!\w)|<[A-Za-z/!]|&#?\w+;|~~")
VERSIONED = re.compile(r"Kestrin-(\d[\w.]*?)-win32")
UNBROKEN = "\0"  # stands for a blank inside a code span while wrapping


class Refused(Exception):
    """What the converter cannot render, as FILE:LINE: why."""


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^project\(Kestrin VERSION ([0-9.]+)", text, re.M).group(1)


def convert(path, version):
    """README.txt's text, CR LF line ends, for the Markdown file at path."""
    name = os.path.relpath(path)

    def refuse(number, why):
        raise Refused(f"{name}:{number}: {why}")

    lines = []
    for number, raw in enumerate(Path(path).read_bytes().split(b"\n"), 1):
        bad = re.search(rb"[^\x20-\x7e]", raw.removesuffix(b"\r"))
        if bad:
            byte, column = bad.group()[0], bad.start() + 1
            refuse(number, f"not printable ASCII (byte 0x{byte:02x}, column {column})")
        lines.append(raw.removesuffix(b"\r").decode("ascii"))
    first = next((i for i, line in enumerate(lines) if line.startswith("## ")), None)
    if first is None:
        refuse(1, "no '## ' heading")
    for number, line in enumerate(lines[first:], first + 1):
        for match in VERSIONED.finditer(line):
            if match.group(1) != version:
                refuse(number, f"{match.group()} is not version {version}")

    out = [f"Kestrin {version} for Ardentel"]
    out += ["=" * len(out[0]), ""] + wrap(INTRO, "", "")
    after_heading = False
    for kind, blank_before, payload in blocks(lines, first, refuse):
        if kind == "heading":
            number, text = payload
            title = inline(text, 0, lambda _: number, refuse).replace(UNBROKEN, " ")
            out += ["", "", title, "-" * len(title)]
            after_heading = True
            continue
        if blank_before and not after_heading:
            out.append("")
        after_heading = False
        if kind == "code":
            out += payload
        else:
            parts, first_prefix, rest_prefix = payload
            out += paragraph(parts, first_prefix, rest_prefix, refuse)
    out += ["", ""] + LICENCE
    return "\r\n".join(out) + "\r\n"


def blocks(lines, first, refuse):
    """(kind, blank line before it, payload) for each heading, paragraph
    and fenced block from lines[first:]."""
    found = []
    item = 0  # the text indent of the open list item; 0 outside a list
    para = None  # the open paragraph's [(line number, text)]
    blank = False
    k = first
    while k < len(lines):
        number, line = k + 1, lines[k]
        k += 1
        if line != line.rstrip():
            refuse(number, "blanks at the end of the line (a hard line break?)")
        if not line:
            para, blank = None, True
            continue
        indent = len(line) - len(line.lstrip(" "))
        text = line[indent:]
        marker = MARKER.match(text)
        fence = FENCE.match(text)
        if para is not None and not (fence or marker or text.startswith("#")):
            if UNHANDLED_START.match(text):
                refuse(number, f"Markdown this converter does not handle: {text[:20]!r}")
            para.append((number, text))
            continue
        if indent == 0:
            item = 0
        elif not item or indent < item:
            refuse(number, "an indented line outside a list item (for code, use a ``` fence)")
        elif marker:
            refuse(number, "a list inside a list")
        elif indent >= item + 4:
            refuse(number, "an indented code block (use a ``` fence)")
        if text.startswith("## ") and indent == 0:
            found.append(("heading", blank, (number, text[3:])))
            para = None
        elif fence:
            at = indent
            code = []
            while k < len(lines) and lines[k].strip() != fence.group(1):
                content = lines[k]
                if content and not content.startswith(" " * at):
                    refuse(k + 1, "a line less indented than its ``` fence")
                code.append((" " * at + "    " + content[at:]).rstrip() if content else "")
                k += 1
            if k == len(lines):
                refuse(number, "a ``` fence that is never closed")
            k += 1
            found.append(("code", blank, code))
            para = None
        elif UNHANDLED_START.match(text):
            refuse(number, f"Markdown this converter does not handle: {text[:20]!r}")
        elif marker and indent == 0:
            item = len(marker.group())
            para = [(number, text[item:])]
            found.append(("para", blank, (para, marker.group(), " " * item)))
        else:
            para = [(number, text)]
            found.append(("para", blank, (para, " " * item, " " * item)))
        blank = False
    return found


def paragraph(parts, first_prefix, rest_prefix, refuse):
    """A paragraph's lines [(number, text)], rendered and wrapped."""
    text, starts = "", []
    for number, line in parts:
        starts.append((len(text), number))
        text += line.strip() + " "

    def line_at(offset):
        return [number for start, number in starts if start <= offset][-1]

    rendered = inline(text.strip(), 0, line_at, refuse)
    return [line.replace(UNBROKEN, " ") for line in wrap(rendered, first_prefix, rest_prefix)]


def inline(text, base, line_at, refuse):
    """text with its code spans, bold and links rendered; base is its offset
    in the paragraph, for line_at."""
    out, at = [], 0
    for match in INLINE.finditer(text):
        out.append(prose(text[at:match.start()], base + at, line_at, refuse))
        if match.group("code") is not None:
            out.append(match.group("code").replace(" ", UNBROKEN))
        elif match.group("text") is not None:
            out.append(inline(match.group("text"), base + match.start("text"), line_at, refuse))
        elif match.group("bold") is not None:
            out.append(inline(match.group("bold"), base + match.start("bold"), line_at, refuse))
        at = match.end()
    out.append(prose(text[at:], base + at, line_at, refuse))
    return "".join(out)


def prose(text, base, line_at, refuse):
    leftover = LEFTOVER.search(text)
    if leftover:
        snippet = text[max(0, leftover.start() - 10):leftover.end() + 10]
        refuse(line_at(base + leftover.start()),
               f"Markdown this converter does not handle: {snippet!r}")
    return text


def wrap(text, first_prefix, rest_prefix):
    return textwrap.wrap(text, WIDTH, initial_indent=first_prefix, subsequent_indent=rest_prefix,
                         break_long_words=False, break_on_hyphens=False)


def main(argv):
    if len(argv) > 3 or argv[1:2] in (["-h"], ["--help"]):
        print(__doc__, file=sys.stderr)
        return 2
    version = argv[1] if len(argv) > 1 else project_version()
    markdown = argv[2] if len(argv) > 2 else ROOT / "docs" / "windows.md"
    try:
        text = convert(markdown, version)
    except Refused as refused:
        print(f"readme_txt: {refused}", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(text.encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
