#!/usr/bin/env python3
"""Makes a release folder for the installer's and the action's tests:

    release_folder.py OUT VERSION BASE_URL [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM]
                      [--windows-x86_64 EXE]

Each program is packed as the release's archives hold it (tervio-cli-VERSION-PLATFORM/ and the
layout's name of the program; the other files of the layout are left out, the installer takes
the program alone), then OUT gets SHA256SUMS and the install.sh of scripts/release/installer.py
for BASE_URL.
"""
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out, version, base_url = sys.argv[1:4]
programs = dict(zip((a[2:] for a in sys.argv[4::2]), sys.argv[5::2]))
os.makedirs(out, exist_ok=True)
for platform, program in programs.items():
    folder = "tervio-cli-%s-%s" % (version, platform)
    data = open(program, "rb").read()
    if platform.startswith("windows"):
        with zipfile.ZipFile(os.path.join(out, folder + ".zip"), "w") as z:
            info = zipfile.ZipInfo(folder + "/tervio-cli.exe", (2026, 1, 1, 0, 0, 0))
            info.external_attr = 0o755 << 16
            z.writestr(info, data)
    else:
        with tarfile.open(os.path.join(out, folder + ".tar.gz"), "w:gz") as t:
            info = tarfile.TarInfo(folder + "/tervio-cli")
            info.size, info.mode = len(data), 0o755
            t.addfile(info, io.BytesIO(data))
subprocess.run([sys.executable, os.path.join(TOP, "scripts", "release", "installer.py"), out,
                version, base_url], check=True)
with open(os.path.join(out, "SHA256SUMS"), "w") as f:
    for name in sorted(os.listdir(out)):
        if name != "SHA256SUMS":
            digest = hashlib.sha256(open(os.path.join(out, name), "rb").read()).hexdigest()
            f.write("%s  %s\n" % (digest, name))
