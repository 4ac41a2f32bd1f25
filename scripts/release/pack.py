#!/usr/bin/env python3
"""Packs built tervio-cli programs into the release archives and writes SHA256SUMS.

    pack.py --out DIR [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM] [--windows-x86_64 EXE]
            [--completion-program PROGRAM]

Each archive holds one folder, tervio-cli-VERSION-OS-ARCH/, with the program, README.md, LICENSE
and THIRD-PARTY-NOTICES; the Linux ones also the manual page (tervio-cli.1) and the completion
scripts (completions/bash/tervio-cli, completions/zsh/_tervio-cli,
completions/fish/tervio-cli.fish), which a program that runs here writes (the x86-64 one by
default: the scripts are the same for every architecture).

The same files always give the same bytes: every entry has the time SOURCE_DATE_EPOCH (the last
commit's time when unset), owner 0/0 without names, mode 755 or 644, and the entries are in sorted
order; the gzip header holds no name and that time. VERSION is the project's version in
CMakeLists.txt.
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLATFORMS = [("linux-x86_64", "linux"), ("linux-arm64", "linux"), ("windows-x86_64", "windows")]
SHELLS = {"bash": "bash/tervio-cli", "zsh": "zsh/_tervio-cli", "fish": "fish/tervio-cli.fish"}


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*tervio-cli\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        sys.exit("pack.py: no project(tervio-cli VERSION ...) in CMakeLists.txt")
    return match.group(1)


def source_date_epoch():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    out = subprocess.run(["git", "-C", TOP, "log", "-1", "--format=%ct"], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def notices(form):
    """The licence texts of the libraries built into that form (scripts/release/notices.sh)."""
    return subprocess.run([os.path.join(TOP, "scripts", "release", "notices.sh"), form],
                          check=True, capture_output=True).stdout


def completion_scripts(program):
    """{relative path: bytes} of the three scripts, written by the program with an empty home and
    nothing of this environment (a configuration file of the packer's is never read)."""
    scripts = {}
    with tempfile.TemporaryDirectory(prefix="tervio-pack-") as home:
        for shell, name in SHELLS.items():
            scripts["completions/" + name] = subprocess.run(
                [program, "completion", shell], env={"HOME": home}, check=True,
                capture_output=True).stdout
    return scripts


def contents(platform, form, program, completions):
    """{relative path: (bytes, executable)} of one archive's folder."""
    files = {
        "README.md": (read(os.path.join(TOP, "README.md")), False),
        "LICENSE": (read(os.path.join(TOP, "LICENSE")), False),
        "THIRD-PARTY-NOTICES": (notices(form), False),
    }
    if form == "windows":
        files["tervio-cli.exe"] = (read(program), True)
    else:
        files["tervio-cli"] = (read(program), True)
        files["tervio-cli.1"] = (read(os.path.join(TOP, "doc", "tervio-cli.1")), False)
        for name, data in completions.items():
            files[name] = (data, False)
    return files


def entries(top, files):
    """(path, data or None for a folder, executable) for the folder, its subfolders and files,
    in sorted order."""
    paths = {top + "/": (None, True)}
    for name, (data, executable) in files.items():
        parts = name.split("/")
        for i in range(1, len(parts)):
            paths[top + "/" + "/".join(parts[:i]) + "/"] = (None, True)
        paths[top + "/" + name] = (data, executable)
    return [(path,) + paths[path] for path in sorted(paths)]


def tar_gz(path, top, files, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data, executable in entries(top, files):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mode = 0o755 if executable else 0o644
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f:
        # No file name in the header and a fixed time: what `gzip -n` gives.
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=epoch) as gz:
            gz.write(raw.getvalue())


def zip_file(path, top, files, epoch):
    # Zip times are local-time fields with two-second steps, from 1980 on; written as UTC.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path, "w") as z:
        for name, data, executable in entries(top, files):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are the entry's attributes
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data, compresslevel=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the archives and SHA256SUMS")
    for platform, _ in PLATFORMS:
        parser.add_argument("--" + platform, metavar="PROGRAM", help="the built program")
    parser.add_argument("--completion-program",
                        help="a program that runs here, for the completion scripts")
    args = parser.parse_args()
    programs = {p: getattr(args, p.replace("-", "_")) for p, _ in PLATFORMS}
    if not any(programs.values()):
        parser.error("no program to pack")
    version = project_version()
    epoch = source_date_epoch()
    completer = args.completion_program or programs["linux-x86_64"]
    completions = {}
    if programs["linux-x86_64"] or programs["linux-arm64"]:
        if not completer:
            parser.error("the Linux archives need --completion-program or --linux-x86_64")
        completions = completion_scripts(os.path.abspath(completer))

    os.makedirs(args.out, exist_ok=True)
    written = []
    for platform, form in PLATFORMS:
        if not programs[platform]:
            continue
        top = "tervio-cli-%s-%s" % (version, platform)
        files = contents(platform, form, programs[platform], completions)
        name = top + (".zip" if form == "windows" else ".tar.gz")
        (zip_file if form == "windows" else tar_gz)(os.path.join(args.out, name), top, files,
                                                     epoch)
        written.append(name)
    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8") as sums:
        for name in sorted(written):
            digest = hashlib.sha256(read(os.path.join(args.out, name))).hexdigest()
            sums.write("%s  %s\n" % (digest, name))
    for name in written + ["SHA256SUMS"]:
        print(os.path.join(args.out, name))


if __name__ == "__main__":
    main()
