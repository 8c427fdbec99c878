"""Packs the release zip, the same bytes from the same inputs on any machine:
entries in a fixed order, each with the given time, fixed attributes and
maximum deflate; text files with CR LF line ends for Notepad. README.txt is
made from the Markdown page WINDOWS_MD by readme_txt.py beside this file.

Usage: pack_release.py ZIP EPOCH VERSION EXE WINDOWS_MD LICENSE
"""
import sys
import time
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # importing readme_txt.py leaves no __pycache__ in the tree
from readme_txt import Refused, convert  # noqa: E402  (beside this file)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def main(argv):
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    out, epoch, version, exe, windows_md, licence = argv[1:7]
    try:
        readme = convert(windows_md, version)
    except Refused as refused:
        print(f"pack_release: README.txt: {refused}", file=sys.stderr)
        return 1
    # A zip stores local time without a zone; UTC keeps it the same everywhere.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # zip times start in 1980
    entries = [
        ("Kestrin.exe", Path(exe).read_bytes()),
        ("README.txt", readme.encode("ascii")),
        ("LICENSE.txt", crlf(Path(licence).read_text("ascii")).encode("ascii")),
    ]
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS: attributes as Windows reads them
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
