#!/usr/bin/env python3
"""Packs the static Linux programs into rpm packages with rpmbuild.

    rpm.py --out DIR --meta DIR [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM]

writes DIR/tervio-cli-VERSION-1.x86_64.rpm and DIR/tervio-cli-VERSION-1.aarch64.rpm, holding
the files that scripts/release/layout.txt lists for the rpm (the manual page compressed with
gzip -n). The programs are taken as they are: nothing is compiled, stripped or scanned for
dependencies (they are static), so `rpmbuild --target` packs either architecture here.

The same files always give the same bytes: the build time, every file's time and the time in
the changelog are SOURCE_DATE_EPOCH (the last commit's time when unset), the build host is a
fixed name, and rpmbuild reads no macros of the user's.
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

import layout

ARCHES = {"linux-x86_64": "x86_64", "linux-arm64": "aarch64"}
PACKAGER = "tervio-cli maintainers <tervio-cli@tervio.example>"


def spec(version, epoch, files):
    """The spec file of a package holding files [(path, mode)], staged in %{staging}."""
    day = time.strftime("%a %b %d %Y", time.gmtime(epoch))
    lines = [
        "Name: tervio-cli",
        "Version: " + version,
        "Release: 1",
        "Summary: " + layout.SUMMARY,
        "License: MIT",
        "Group: Applications/Internet",
        "URL: " + layout.URL,
        "Packager: " + PACKAGER,
        # A static program: it needs nothing, and there is nothing to compile, strip or debug.
        "AutoReqProv: no",
        "",
        "%description",
        textwrap.fill(layout.DESCRIPTION, 79),
        "",
        "%install",
        "cp -a %{staging}/. %{buildroot}/",
        "",
        "%files",
        "%dir /usr/share/doc/tervio-cli",
        "%dir /usr/share/licenses/tervio-cli",
    ]
    for path, mode in files:
        kind = ""
        if path.startswith("/usr/share/licenses/"):
            kind = "%license "
        elif path.startswith("/usr/share/doc/"):
            kind = "%doc "
        lines.append("%%attr(%o,root,root) %s%s" % (mode, kind, path))
    lines += ["", "%changelog", "* %s %s - %s-1" % (day, PACKAGER, version),
              "- Release %s" % version, ""]
    return "\n".join(lines)


def build(out, platform, program, meta, version, epoch, work):
    arch = ARCHES[platform]
    staging = os.path.join(work, "staging-" + arch)
    files = []
    for source, path, mode in layout.files("rpm", "linux"):
        data = layout.source_bytes(source, platform, program, meta)
        if path.endswith(".gz"):
            data = gzip.compress(data, compresslevel=9, mtime=epoch)
        target = staging + path
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        os.chmod(target, mode)
        files.append((path, mode))
    spec_file = os.path.join(work, "tervio-cli-%s.spec" % arch)
    with open(spec_file, "w", encoding="utf-8") as f:
        f.write(spec(version, epoch, files))
    macros = {
        "_topdir": os.path.join(work, "top-" + arch),
        "_rpmdir": out,
        "_rpmfilename": "%%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm",
        "staging": staging,
        "_buildhost": "reproducible",
        "use_source_date_epoch_as_buildtime": "1",
        "clamp_mtime_to_source_date_epoch": "1",
        "source_date_epoch_from_changelog": "0",
        "_build_id_links": "none",
        "debug_package": "%{nil}",
        "__os_install_post": "%{nil}",
    }
    command = ["rpmbuild", "-bb", "--quiet", "--target", arch]
    for name, value in macros.items():
        command += ["--define", "%s %s" % (name, value)]
    # A home of its own: no ~/.rpmmacros of the user's changes the package.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LC_ALL": "C",
           "TZ": "UTC", "SOURCE_DATE_EPOCH": str(epoch)}
    result = subprocess.run(command + [spec_file], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("rpm.py: rpmbuild failed for %s:\n%s" % (arch, result.stderr))
    name = "tervio-cli-%s-1.%s.rpm" % (version, arch)
    if not os.path.exists(os.path.join(out, name)):
        sys.exit("rpm.py: rpmbuild wrote no %s" % name)
    return os.path.join(out, name)


def main():
    args, programs = layout.arguments(__doc__.splitlines()[0])
    version = layout.project_version()
    epoch = layout.source_date_epoch()
    work = tempfile.mkdtemp(prefix="tervio-rpm-")
    try:
        for platform, program in programs.items():
            if platform not in ARCHES:
                sys.exit("rpm.py: no rpm for " + platform)
            print(build(os.path.abspath(args.out), platform, os.path.abspath(program),
                        os.path.abspath(args.meta), version, epoch, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
