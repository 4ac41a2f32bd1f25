#!/usr/bin/env python3
"""Packs built tervio-cli programs into the release archives.

    pack.py --out DIR --meta DIR [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM]
            [--windows-x86_64 EXE]

Each archive holds one folder, tervio-cli-VERSION-OS-ARCH/, with the files that
scripts/release/layout.txt lists for it (layout.py says what --meta holds).

The same files always give the same bytes: every entry has the time SOURCE_DATE_EPOCH (the last
commit's time when unset), owner 0/0 without names, the layout's mode (755 for folders), and the
entries are in sorted order; the gzip header holds no name and that time. VERSION is the
project's version in CMakeLists.txt.
"""

import gzip
import io
import os
import tarfile
import time
import zipfile

import layout


def contents(platform, program, meta):
    """{relative path: (bytes, mode)} of one archive's folder."""
    form = platform.split("-")[0]
    return {path: (layout.source_bytes(source, platform, program, meta), mode)
            for source, path, mode in layout.files("archive", form)}


def entries(top, files):
    """(path, data or None for a folder, mode) for the folder, its subfolders and files, in
    sorted order."""
    paths = {top + "/": (None, 0o755)}
    for name, (data, mode) in files.items():
        parts = name.split("/")
        for i in range(1, len(parts)):
            paths[top + "/" + "/".join(parts[:i]) + "/"] = (None, 0o755)
        paths[top + "/" + name] = (data, mode)
    return [(path,) + paths[path] for path in sorted(paths)]


def tar_gz(path, top, files, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data, mode in entries(top, files):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mode = mode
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
        for name, data, mode in entries(top, files):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are the entry's attributes
            if data is None:
                info.external_attr = ((0o40000 | mode) << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data, compresslevel=9)


def main():
    args, programs = layout.arguments(__doc__.splitlines()[0])
    version = layout.project_version()
    epoch = layout.source_date_epoch()
    for platform, program in programs.items():
        top = "tervio-cli-%s-%s" % (version, platform)
        files = contents(platform, program, args.meta)
        if platform.startswith("windows"):
            name = top + ".zip"
            zip_file(os.path.join(args.out, name), top, files, epoch)
        else:
            name = top + ".tar.gz"
            tar_gz(os.path.join(args.out, name), top, files, epoch)
        print(os.path.join(args.out, name))


if __name__ == "__main__":
    main()
