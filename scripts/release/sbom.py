#!/usr/bin/env python3
"""Writes the release's software bill of materials, SPDX 2.3 JSON.

    sbom.py --out DIR --meta DIR [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM]
            [--windows-x86_64 EXE]

writes DIR/tervio-cli-VERSION.spdx.json describing every artifact already in DIR (archives,
rpm packages, the image archives, busybox's source files, the image digests) with its SHA-256,
the program each one carries, and the libraries built into each program: the rows of
notices.sh --list for its platform (META/PLATFORM.components), each with the Debian source
version that went in and its licence.

An artifact CONTAINS the program of its platform (an image both Linux ones, and Debian's CA
bundle; the shell tag's image also busybox of each platform, META/busybox.versions, which is
GENERATED_FROM the busybox source files of the release); a program has a STATIC_LINK
relationship to each library linked into it. Everything comes from the files and the commit, so
the same release always gives the same document.
"""

import hashlib
import json
import os
import re
import subprocess
import time
import urllib.parse

import layout

# Artifact names: the platform whose program each carries, and what kind of thing it is.
KINDS = [
    (r"^install\.sh$", [], "INSTALL"),
    (r"-linux-x86_64\.tar\.gz$", ["linux-x86_64"], "ARCHIVE"),
    (r"-linux-arm64\.tar\.gz$", ["linux-arm64"], "ARCHIVE"),
    (r"-windows-x86_64\.zip$", ["windows-x86_64"], "ARCHIVE"),
    (r"\.x86_64\.rpm$", ["linux-x86_64"], "INSTALL"),
    (r"\.aarch64\.rpm$", ["linux-arm64"], "INSTALL"),
    (r"-oci\.tar$", ["linux-x86_64", "linux-arm64"], "CONTAINER"),
    (r"^busybox_.*\.(dsc|tar\.[a-z0-9]+)$", [], "SOURCE"),
    (r"-image-digests\.txt$", [], "OTHER"),
]
BUSYBOX_PLATFORMS = {"amd64": "linux-x86_64", "arm64": "linux-arm64"}


def spdx_id(*words):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", "-".join(words)).strip("-")


def sha256(path):
    return hashlib.sha256(layout.read(path)).hexdigest()


def package(spdxid, name, version, licence, purpose, checksum=None, **more):
    entry = {
        "SPDXID": spdxid,
        "name": name,
        "versionInfo": version,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": licence,
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": purpose,
    }
    if checksum:
        entry["checksums"] = [{"algorithm": "SHA256", "checksumValue": checksum}]
    entry.update(more)
    return entry


def components(meta, platform):
    """[(library, Debian source, version, licence)] built into a platform's program."""
    rows = []
    with open(os.path.join(meta, platform + ".components"), encoding="utf-8") as f:
        for line in f:
            if line.strip():
                rows.append(tuple(line.rstrip("\n").split("|")))
    return rows


def busybox(meta):
    """([(architecture, platform, Debian version, .deb SHA-256)], (source, version)) of the
    shell tag's busybox, or ([], None) when no image was made."""
    path = os.path.join(meta, "busybox.versions")
    if not os.path.exists(path):
        return [], None
    packages, source = [], None
    with open(path, encoding="utf-8") as f:
        for words in (line.split() for line in f if line.strip()):
            if words[0] == "source":
                source = (words[1], words[2])
            else:
                packages.append((words[1], BUSYBOX_PLATFORMS[words[1]], words[2], words[3]))
    return packages, source


def document(out, meta, programs, version, commit, epoch):
    packages, relationships = [], []
    relate = lambda a, kind, b: relationships.append(
        {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b})

    program_ids = {}
    for platform, program in programs.items():
        program_ids[platform] = spdx_id("program", platform)
        packages.append(package(
            program_ids[platform], "tervio-cli (%s)" % platform, version, "MIT", "APPLICATION",
            sha256(program), supplier="Organization: tervio-cli maintainers",
            downloadLocation="git+%s@%s" % (layout.URL, commit),
            sourceInfo="built from commit %s" % commit))
        for library, source, source_version, licence in components(meta, platform):
            library_id = spdx_id(platform, source, library)
            purl = "pkg:deb/debian/%s@%s?arch=source" % (
                source, urllib.parse.quote(source_version, safe="+~."))
            packages.append(package(
                library_id, library, source_version, licence, "LIBRARY",
                supplier="Organization: Debian",
                sourceInfo="Debian source package %s %s" % (source, source_version),
                externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                               "referenceLocator": purl}]))
            relate(program_ids[platform], "STATIC_LINK", library_id)

    names = sorted(n for n in os.listdir(out) if not n.startswith("SHA256SUMS") and
                   not n.endswith(".spdx.json"))
    artifact_ids = []
    busybox_packages, busybox_source = busybox(meta)
    sources = [spdx_id("artifact", n) for n in names if n.startswith("busybox_")]
    for name in names:
        kind = next((k for k in KINDS if re.search(k[0], name)), None)
        if not kind:
            raise SystemExit("sbom.py: no kind of artifact for " + name)
        artifact_id = spdx_id("artifact", name)
        artifact_ids.append(artifact_id)
        if kind[2] == "SOURCE":  # Debian's, as it is
            packages.append(package(artifact_id, name, busybox_source[1], "GPL-2.0-only",
                                    "SOURCE", sha256(os.path.join(out, name)),
                                    packageFileName=name, supplier="Organization: Debian"))
            continue
        packages.append(package(artifact_id, name, version, "MIT", kind[2],
                                sha256(os.path.join(out, name)), packageFileName=name,
                                supplier="Organization: tervio-cli maintainers"))
        for platform in kind[1]:
            if platform in program_ids:
                relate(artifact_id, "CONTAINS", program_ids[platform])
        if kind[2] == "CONTAINER":
            # The image also carries Debian's CA bundle, made from Mozilla's certificate data.
            bundle_id = spdx_id("image", "ca-certificates")
            relate(artifact_id, "CONTAINS", bundle_id)
            if not any(p["SPDXID"] == bundle_id for p in packages):  # one for both images
                bundle_version = subprocess.run(
                    ["dpkg-query", "-W", "-f=${source:Version}", "ca-certificates"], check=True,
                    capture_output=True, text=True).stdout
                packages.append(package(
                    bundle_id, "ca-certificates", bundle_version, "MPL-2.0", "FILE",
                    supplier="Organization: Debian",
                    sourceInfo="Debian source package ca-certificates %s" % bundle_version))
        if kind[2] == "CONTAINER" and name.endswith("-shell-oci.tar"):
            for arch, platform, package_version, deb_sha256 in busybox_packages:
                busybox_id = spdx_id("image", "busybox-static", platform)
                packages.append(package(
                    busybox_id, "busybox-static (%s)" % platform, package_version,
                    "GPL-2.0-only", "APPLICATION", supplier="Organization: Debian",
                    sourceInfo="Debian source package %s %s, in this release as %s" % (
                        busybox_source[0], busybox_source[1],
                        ", ".join(n for n in names if n.startswith("busybox_"))),
                    comment="The .deb of Debian's archive had the SHA-256 %s" % deb_sha256,
                    externalRefs=[{"referenceCategory": "PACKAGE-MANAGER",
                                   "referenceType": "purl",
                                   "referenceLocator": "pkg:deb/debian/busybox-static@%s?arch=%s"
                                   % (urllib.parse.quote(package_version, safe="+~."), arch)}]))
                relate(artifact_id, "CONTAINS", busybox_id)
                for source_id in sources:
                    relate(busybox_id, "GENERATED_FROM", source_id)

    relationships[:0] = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                          "relatedSpdxElement": a} for a in artifact_ids]
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "tervio-cli-%s" % version,
        "documentNamespace": "%s/spdx/tervio-cli-%s-%s" % (layout.URL, version, commit),
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "creators": ["Organization: tervio-cli maintainers",
                         "Tool: tervio-cli-scripts/release/sbom.py"],
        },
        "packages": packages,
        "relationships": relationships,
    }


def main():
    args, programs = layout.arguments(__doc__.splitlines()[0])
    version = layout.project_version()
    sbom = document(args.out, args.meta, programs, version, layout.git("rev-parse", "HEAD"),
                    layout.source_date_epoch())
    path = os.path.join(args.out, "tervio-cli-%s.spdx.json" % version)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(sbom, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(path)


if __name__ == "__main__":
    main()
