#!/usr/bin/env python3
"""Checks the container image archive of scripts/release/image.sh without running it:

    image_check.py --archive OCI_TAR --index INDEX_JSON --version V --revision R --epoch E
                   --top CHECKOUT --amd64 PROGRAM --arm64 PROGRAM --config-amd64 CONFIG_JSON
                   --config-arm64 CONFIG_JSON --notices NOTICES --write-arm64 PATH

INDEX_JSON is what `skopeo inspect --raw` printed for the archive, CONFIG_JSON what
`skopeo inspect --config` printed for each platform. The index must list exactly linux/amd64 and
linux/arm64; each image's configuration its user, entry point and labels; each image's files
(its layers read from the archive, in order) exactly the expected tree: names, types, modes,
owners, the commit's time, and contents (the given program, this checkout's LICENSE, the
notices given followed by ca-certificates' licence, and a CA bundle holding exactly the
certificates of Debian's ca-certificates package). Writes the arm64 image's program to PATH.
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
    """{path: (type, mode, uid, gid, mtime, data)} of the image's layers applied in order."""
    files = {}
    for layer in manifest["layers"]:
        with tarfile.open(fileobj=archive.extractfile("blobs/" + layer["digest"].replace(
                ":", "/"))) as t:
            for m in t.getmembers():
                name = m.name.rstrip("/")
                if os.path.basename(name).startswith(".wh."):
                    fail("a whiteout in a layer: " + name)
                kind = "d" if m.isdir() else "f" if m.isfile() else "other"
                files[name] = (kind, m.mode & 0o7777, m.uid, m.gid, m.mtime,
                               t.extractfile(m).read() if m.isfile() else None)
    return files


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ["archive", "index", "version", "revision", "epoch", "top", "amd64", "arm64",
                 "config-amd64", "config-arm64", "notices", "write-arm64"]:
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    epoch = int(args.epoch)

    index = json.loads(read(args.index))
    if index.get("mediaType") != "application/vnd.oci.image.index.v1+json":
        fail("not an OCI image index: %s" % index.get("mediaType"))
    platforms = [(m.get("platform", {}).get("os"), m.get("platform", {}).get("architecture"))
                 for m in index.get("manifests", [])]
    if platforms != [("linux", "amd64"), ("linux", "arm64")]:
        fail("the index's platforms: %s" % platforms)

    labels = {
        "org.opencontainers.image.title": "tervio-cli",
        "org.opencontainers.image.description":
            "The command-line client of the Tervio cloud service",
        "org.opencontainers.image.version": args.version,
        "org.opencontainers.image.revision": args.revision,
        "org.opencontainers.image.licenses": "MIT",
        "org.opencontainers.image.created": time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                                          time.gmtime(epoch)),
    }
    copyright_text = read("/usr/share/doc/ca-certificates/copyright")
    notices = read(args.notices)
    debian = debian_certificates()
    passwd = (b"root:x:0:0:root:/root:/sbin/nologin\n"
              b"nonroot:x:65532:65532:nonroot:/home/nonroot:/sbin/nologin\n")
    group = b"root:x:0:\nnonroot:x:65532:\n"
    dirs = ["etc", "etc/ssl", "etc/ssl/certs", "home", "usr", "usr/local", "usr/local/bin",
            "usr/share", "usr/share/doc", "usr/share/doc/tervio-cli"]

    with tarfile.open(args.archive) as archive:
        for entry, arch in zip(index.get("manifests", []), ["amd64", "arm64"]):
            config = json.loads(read(getattr(args, "config_" + arch)))
            manifest = json.loads(blob(archive, entry["digest"]))
            if json.loads(blob(archive, manifest["config"]["digest"])) != config:
                fail(arch + ": skopeo's configuration is not the one in the archive")
            c = config.get("config", {})
            if (config.get("os"), config.get("architecture")) != ("linux", arch):
                fail("%s: the configuration is for %s/%s" % (arch, config.get("os"),
                                                             config.get("architecture")))
            if c.get("User") != "65532:65532":
                fail("%s: user %r" % (arch, c.get("User")))
            if c.get("Entrypoint") != ["/usr/local/bin/tervio-cli"] or c.get("Cmd"):
                fail("%s: entry point %r, command %r" % (arch, c.get("Entrypoint"),
                                                         c.get("Cmd")))
            if c.get("Labels") != labels:
                fail("%s: labels %r" % (arch, c.get("Labels")))

            want = {d: ("d", 0o755, 0, 0) for d in dirs}
            want.update({
                "tmp": ("d", 0o1777, 0, 0),
                "home/nonroot": ("d", 0o700, 65532, 65532),
                "etc/passwd": ("f", 0o644, 0, 0),
                "etc/group": ("f", 0o644, 0, 0),
                "etc/ssl/certs/ca-certificates.crt": ("f", 0o644, 0, 0),
                "usr/local/bin/tervio-cli": ("f", 0o755, 0, 0),
                "usr/share/doc/tervio-cli/LICENSE": ("f", 0o644, 0, 0),
                "usr/share/doc/tervio-cli/THIRD-PARTY-NOTICES": ("f", 0o644, 0, 0),
            })
            files = tree(archive, manifest)
            if sorted(files) != sorted(want):
                fail("%s: files %s, expected %s" % (arch, sorted(files), sorted(want)))
            for name, (kind, mode, uid, gid, mtime, _) in sorted(files.items()):
                if name in want and (kind, mode, uid, gid) != want[name]:
                    fail("%s: /%s is %s %o %d:%d, expected %s %o %d:%d" % (
                        (arch, name, kind, mode, uid, gid) + want[name]))
                if mtime != epoch:
                    fail("%s: /%s has the time %d, not the commit's %d" % (arch, name, mtime,
                                                                          epoch))
            data = {name: f[5] for name, f in files.items()}
            expected = {
                "etc/passwd": passwd,
                "etc/group": group,
                "usr/local/bin/tervio-cli": read(getattr(args, arch)),
                "usr/share/doc/tervio-cli/LICENSE": read(os.path.join(args.top, "LICENSE")),
            }
            for name, content in expected.items():
                if data.get(name) != content:
                    fail("%s: /%s is not the expected file" % (arch, name))
            text = data.get("usr/share/doc/tervio-cli/THIRD-PARTY-NOTICES") or b""
            if not (text.startswith(notices) and text.endswith(copyright_text)):
                fail(arch + ": THIRD-PARTY-NOTICES is not the Linux notices followed by"
                     " ca-certificates' licence")
            bundle = data.get("etc/ssl/certs/ca-certificates.crt") or b""
            if certificates(bundle) != debian or not debian:
                fail("%s: the CA bundle holds %d certificates, not the %d of Debian's"
                     " ca-certificates" % (arch, len(certificates(bundle)), len(debian)))
            if arch == "arm64" and data.get("usr/local/bin/tervio-cli"):
                with open(args.write_arm64, "wb") as f:
                    f.write(data["usr/local/bin/tervio-cli"])
                os.chmod(args.write_arm64, 0o755)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
