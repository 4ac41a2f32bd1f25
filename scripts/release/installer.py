#!/usr/bin/env python3
"""Writes the release's verifying installer, or records a release's checksums for the action:

    installer.py DIST VERSION [BASE_URL]   writes DIST/install.sh
    installer.py --record DIST             adds DIST's archives to released.sha256

install.sh is scripts/release/install.sh with the release's version, its download address
(BASE_URL, the folder where the release's files will lie side by side; default the project's
address + /releases/VERSION) and the SHA-256 of every archive in DIST written into it, so a
runner needs no key and no second download to check what it installs.

released.sha256 (beside this script) is the table of every published release's archives that
the GitHub Action's checkout trusts: after a release, --record adds its lines, and the commit
holding them is the one the action's tag names.
"""

import hashlib
import os
import re
import sys

import layout

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "released.sha256")
# What a version and an address may hold: both are written into a shell script.
VERSION = re.compile(r"[0-9][0-9A-Za-z.+~-]*")
ADDRESS = re.compile(r"https?://[0-9A-Za-z._~:/@%+=,-]+")
ARCHIVE = re.compile(r"tervio-cli-(.+)-(linux-x86_64|linux-arm64|windows-x86_64)\.(tar\.gz|zip)")


def archive_sums(dist, version=None):
    """["HASH  NAME"] of the archives in DIST (of VERSION when given), sorted by name."""
    lines = []
    for name in sorted(os.listdir(dist)):
        match = ARCHIVE.fullmatch(name)
        if match and (version is None or match.group(1) == version):
            digest = hashlib.sha256(layout.read(os.path.join(dist, name))).hexdigest()
            lines.append("%s  %s" % (digest, name))
    return lines


def write_installer(dist, version, base_url):
    if not VERSION.fullmatch(version):
        sys.exit("installer.py: the version %r is not one a shell script can carry" % version)
    base_url = base_url or "%s/releases/%s" % (layout.URL, version)
    if not ADDRESS.fullmatch(base_url):
        sys.exit("installer.py: the address %r is not an http(s) URL of plain characters" %
                 base_url)
    sums = archive_sums(dist, version)
    if not sums:
        sys.exit("installer.py: no archive of %s in %s" % (version, dist))
    with open(os.path.join(HERE, "install.sh"), encoding="utf-8") as f:
        template = f.read()
    filled = template.replace("\nRELEASE_VERSION=\n", "\nRELEASE_VERSION='%s'\n" % version, 1)
    filled = filled.replace("\nRELEASE_BASE_URL=\n", "\nRELEASE_BASE_URL='%s'\n" % base_url, 1)
    filled = filled.replace("<<'SUMS'\nSUMS\n", "<<'SUMS'\n%s\nSUMS\n" % "\n".join(sums), 1)
    if filled.count(version) < 2 or sums[0] not in filled:
        sys.exit("installer.py: install.sh has no place for the release's version and checksums")
    path = os.path.join(dist, "install.sh")
    with open(path, "w", encoding="utf-8") as f:
        f.write(filled)
    os.chmod(path, 0o644)


def record(dist):
    known = []
    if os.path.exists(TABLE):
        with open(TABLE, encoding="utf-8") as f:
            known = [line.rstrip("\n") for line in f if line.strip()]
    names = {line.split()[1] for line in known}
    added = [line for line in archive_sums(dist) if line.split()[1] not in names]
    with open(TABLE, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in known + added))
    print("%d archive(s) added to %s" % (len(added), TABLE))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--record":
        record(sys.argv[2])
    elif len(sys.argv) in (3, 4):
        write_installer(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
