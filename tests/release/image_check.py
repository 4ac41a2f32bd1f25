#!/usr/bin/env python3
"""Checks the container image archives of scripts/release/image.sh without running them:

    image_check.py --archive OCI_TAR --shell-archive OCI_TAR --inspect DIR --version V
                   --revision R --epoch E --top CHECKOUT --amd64 PROGRAM --arm64 PROGRAM
                   --notices NOTICES --busybox DIR --write-arm64 PATH

DIR of --inspect holds what skopeo printed for each archive: TAG.index.json (`inspect --raw`)
and TAG.config-ARCH.json (`inspect --config`), TAG being "scratch" or "shell". --busybox is
what scripts/release/image/busybox.sh wrote (the busybox programs, applets, copyright file).
Each archive must name its image (tervio-cli:VERSION, tervio-cli:VERSION-shell) and hold one
index of exactly linux/amd64 and linux/arm64; each image's configuration its user, entry point
or command, and labels; each image's files (its layers read from the archive, in order)
exactly the expected tree: names, types, modes, owners, link targets, the commit's time, and
contents (the given program, this checkout's LICENSE, the notices given followed by
ca-certificates' licence, a CA bundle holding exactly the certificates of Debian's
ca-certificates package; in the shell tag also Debian's busybox, a link per applet, /bin/sh,
busybox's copyright and where its source is). Writes the arm64 image's program to PATH.
Prints one FAIL line per fault; exit status 1 if there was any.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tarfile
import time

failures = []
DESCRIPTION = "The command-line client of the Tervio cloud service"


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def certificates(data):
    return sorted(re.findall(rb"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", data,
                             re.S))


def debian_certificates():
    files = subprocess.run(["dpkg-query", "-L", "ca-certificates"], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    found = []
    for name in files:
        if name.startswith("/usr/share/ca-certificates/") and name.endswith(".crt"):
            found += certificates(read(name))
    return sorted(found)


def blob(archive, digest):
    return archive.extractfile("blobs/" + digest.replace(":", "/")).read()


def tree(archive, manifest):
    """{path: (type, mode, uid, gid, mtime, data or link target)} of the image's layers applied
    in order."""
    files = {}
    for layer in manifest["layers"]:
        with tarfile.open(fileobj=archive.extractfile("blobs/" + layer["digest"].replace(
                ":", "/"))) as t:
            for m in t.getmembers():
                name = m.name.rstrip("/")
                if os.path.basename(name).startswith(".wh."):
                    fail("a whiteout in a layer: " + name)
                kind = "d" if m.isdir() else "f" if m.isfile() else "l" if m.issym() else "other"
                content = t.extractfile(m).read() if m.isfile() else m.linkname or None
                files[name] = (kind, m.mode & 0o7777, m.uid, m.gid, m.mtime, content)
    return files


def check_archive_index(tag, archive, ref):
    """The archive's index.json names one image index by its tag."""
    top = json.loads(archive.extractfile("index.json").read())
    refs = [m.get("annotations", {}).get("org.opencontainers.image.ref.name")
            for m in top.get("manifests", [])]
    if refs != [ref]:
        fail("%s: index.json names %s, expected [%r]" % (tag, refs, ref))


def check_index(tag, index):
    if index.get("mediaType") != "application/vnd.oci.image.index.v1+json":
        fail("%s: not an OCI image index: %s" % (tag, index.get("mediaType")))
    platforms = [(m.get("platform", {}).get("os"), m.get("platform", {}).get("architecture"))
                 for m in index.get("manifests", [])]
    if platforms != [("linux", "amd64"), ("linux", "arm64")]:
        fail("%s: the index's platforms: %s" % (tag, platforms))


def check_config(where, shell, config, arch, args):
    c = config.get("config", {})
    if (config.get("os"), config.get("architecture")) != ("linux", arch):
        fail("%s: the configuration is for %s/%s" % (where, config.get("os"),
                                                     config.get("architecture")))
    if c.get("User") != "65532:65532":
        fail("%s: user %r" % (where, c.get("User")))
    # The shell tag runs what it is given (a CI system's `sh -c ...`); the scratch tag the program.
    entry = (None, ["tervio-cli", "--help"]) if shell else (["/usr/local/bin/tervio-cli"], None)
    if (c.get("Entrypoint"), c.get("Cmd")) != entry:
        fail("%s: entry point %r, command %r" % (where, c.get("Entrypoint"), c.get("Cmd")))
    if shell and "PATH=/usr/local/bin:/busybox" not in c.get("Env", []):
        fail("%s: environment %r, without PATH=/usr/local/bin:/busybox" % (where, c.get("Env")))
    labels = {
        "org.opencontainers.image.title": "tervio-cli",
        "org.opencontainers.image.description":
            DESCRIPTION + (", with a busybox shell for CI jobs" if shell else ""),
        "org.opencontainers.image.version": args.version + ("-shell" if shell else ""),
        "org.opencontainers.image.revision": args.revision,
        "org.opencontainers.image.licenses": "MIT AND GPL-2.0-only" if shell else "MIT",
        "org.opencontainers.image.created": time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                                          time.gmtime(int(args.epoch))),
    }
    if c.get("Labels") != labels:
        fail("%s: labels %r" % (where, c.get("Labels")))


def expected_tree(shell, applets):
    """{path: (type, mode, uid, gid, link target or None)} of one image."""
    dirs = ["etc", "etc/ssl", "etc/ssl/certs", "home", "usr", "usr/local", "usr/local/bin",
            "usr/share", "usr/share/doc", "usr/share/doc/tervio-cli"]
    files = ["etc/passwd", "etc/group", "etc/ssl/certs/ca-certificates.crt",
             "usr/share/doc/tervio-cli/LICENSE", "usr/share/doc/tervio-cli/THIRD-PARTY-NOTICES"]
    if shell:
        dirs += ["bin", "busybox", "usr/share/doc/busybox-static", "usr/share/common-licenses"]
        files += ["usr/share/doc/busybox-static/copyright", "usr/share/common-licenses/GPL-2"]
    want = {d: ("d", 0o755, 0, 0, None) for d in dirs}
    want.update({f: ("f", 0o644, 0, 0, None) for f in files})
    want.update({
        "tmp": ("d", 0o1777, 0, 0, None),
        "home/nonroot": ("d", 0o700, 65532, 65532, None),
        "usr/local/bin/tervio-cli": ("f", 0o755, 0, 0, None),
    })
    if shell:
        want["bin/sh"] = ("l", 0o777, 0, 0, "/busybox/sh")
        want["busybox/busybox"] = ("f", 0o755, 0, 0, None)
        want.update({"busybox/" + a: ("l", 0o777, 0, 0, "busybox") for a in applets})
    return want


def check_tree(where, files, want, epoch):
    if sorted(files) != sorted(want):
        fail("%s: files %s, expected %s" % (where, sorted(set(files) - set(want)),
                                            sorted(set(want) - set(files))))
    for name, (kind, mode, uid, gid, mtime, content) in sorted(files.items()):
        link = content if kind == "l" else None
        if name in want and (kind, mode, uid, gid, link) != want[name]:
            fail("%s: /%s is %s %o %d:%d %s, expected %s %o %d:%d %s" % (
                (where, name, kind, mode, uid, gid, link) + want[name]))
        if mtime != epoch:
            fail("%s: /%s has the time %d, not the commit's %d" % (where, name, mtime, epoch))


def check_contents(where, data, expected):
    for name, content in expected.items():
        if data.get(name) != content:
            fail("%s: /%s is not the expected file" % (where, name))


def check_notices(where, text, shell, args, ca_copyright, busybox):
    notices = read(args.notices)
    if not shell:
        if not (text.startswith(notices) and text.endswith(ca_copyright)):
            fail(where + ": THIRD-PARTY-NOTICES is not the Linux notices followed by"
                 " ca-certificates' licence")
        return
    # What the scratch tag says, then busybox's part: where its source is, and its copyright file.
    sources = sorted(os.listdir(os.path.join(busybox, "source")))
    copyright_text = read(os.path.join(busybox, "copyright"))
    if not (text.startswith(notices) and ca_copyright in text and text.endswith(copyright_text)):
        fail(where + ": THIRD-PARTY-NOTICES is not the scratch tag's followed by busybox's"
             " copyright file")
    for name in sources:
        if ("  " + name + "\n").encode() not in text:
            fail("%s: THIRD-PARTY-NOTICES does not name the source file %s" % (where, name))


def check_image(tag, archive, entry, arch, args, debian):
    shell = tag == "shell"
    where = "%s %s" % (tag, arch)
    config = json.loads(read(os.path.join(args.inspect, "%s.config-%s.json" % (tag, arch))))
    manifest = json.loads(blob(archive, entry["digest"]))
    if json.loads(blob(archive, manifest["config"]["digest"])) != config:
        fail(where + ": skopeo's configuration is not the one in the archive")
    check_config(where, shell, config, arch, args)

    applets = [a for a in read(os.path.join(args.busybox, "applets")).decode().split()
               if a != "busybox"]
    files = tree(archive, manifest)
    check_tree(where, files, expected_tree(shell, applets), int(args.epoch))
    data = {name: f[5] for name, f in files.items()}
    expected = {
        "etc/passwd": (b"root:x:0:0:root:/root:/sbin/nologin\n"
                       b"nonroot:x:65532:65532:nonroot:/home/nonroot:/sbin/nologin\n"),
        "etc/group": b"root:x:0:\nnonroot:x:65532:\n",
        "usr/local/bin/tervio-cli": read(getattr(args, arch)),
        "usr/share/doc/tervio-cli/LICENSE": read(os.path.join(args.top, "LICENSE")),
    }
    if shell:
        expected.update({
            "busybox/busybox": read(os.path.join(args.busybox, arch, "busybox")),
            "usr/share/doc/busybox-static/copyright":
                read(os.path.join(args.busybox, "copyright")),
            "usr/share/common-licenses/GPL-2": read("/usr/share/common-licenses/GPL-2"),
        })
    check_contents(where, data, expected)
    check_notices(where, data.get("usr/share/doc/tervio-cli/THIRD-PARTY-NOTICES") or b"", shell,
                  args, read("/usr/share/doc/ca-certificates/copyright"), args.busybox)
    bundle = data.get("etc/ssl/certs/ca-certificates.crt") or b""
    if certificates(bundle) != debian or not debian:
        fail("%s: the CA bundle holds %d certificates, not the %d of Debian's"
             " ca-certificates" % (where, len(certificates(bundle)), len(debian)))
    return data


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ["archive", "shell-archive", "inspect", "version", "revision", "epoch", "top",
                 "amd64", "arm64", "notices", "busybox", "write-arm64"]:
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    debian = debian_certificates()

    for tag, path, ref in [("scratch", args.archive, "tervio-cli:" + args.version),
                           ("shell", args.shell_archive, "tervio-cli:%s-shell" % args.version)]:
        index = json.loads(read(os.path.join(args.inspect, tag + ".index.json")))
        check_index(tag, index)
        with tarfile.open(path) as archive:
            check_archive_index(tag, archive, ref)
            for entry, arch in zip(index.get("manifests", []), ["amd64", "arm64"]):
                data = check_image(tag, archive, entry, arch, args, debian)
                if tag == "scratch" and arch == "arm64" and data.get("usr/local/bin/tervio-cli"):
                    with open(args.write_arm64, "wb") as f:
                        f.write(data["usr/local/bin/tervio-cli"])
                    os.chmod(args.write_arm64, 0o755)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
