#!/usr/bin/env python3
"""What a release says about its images and how it was made.

    provenance.py digests --out DIR
        writes DIR/tervio-cli-VERSION-image-digests.txt: for each image archive in DIR (the tags
        VERSION and VERSION-shell), the digest of its image index and of each platform's
        manifest, as a registry serves them after `skopeo copy --all`:

            TAG  index|linux/ARCH  sha256:HEX

    provenance.py statement --out DIR --meta DIR -- WORD...
        writes DIR/tervio-cli-VERSION.intoto.jsonl: one in-toto Statement v1 line with a SLSA
        Provenance v1 predicate. Its subjects are every file SHA256SUMS lists and every digest of
        the digests file; its build definition names the commit, the command (WORD..., the
        release script's words less --out, each program given by its SHA-256) and every
        resolved dependency with its exact Debian version: the libraries of each platform's
        prefix (META/PLATFORM.components), busybox of the shell tag (META/busybox.versions) and
        the CA bundle of the images.

Everything comes from the files and the commit, so the same release gives the same bytes.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import urllib.parse

import layout

BUILD_TYPE = layout.URL + "/release/build-type/v1"
BUILDER = layout.URL + "/release/scripts/release.sh"


def image_archives(out, version):
    """[(tag, path)] of the image archives in out, the scratch tag first."""
    found = []
    for tag in [version, version + "-shell"]:
        path = os.path.join(out, "tervio-cli-%s-oci.tar" % tag)
        if os.path.exists(path):
            found.append((tag, path))
    return found


def image_digests(path):
    """[(index or linux/ARCH, digest)] of one OCI archive: its one image index, then the
    index's manifests."""
    with tarfile.open(path) as archive:
        top = json.load(archive.extractfile("index.json"))
        if len(top.get("manifests", [])) != 1:
            sys.exit("provenance.py: %s holds %d images, not one index" % (
                path, len(top.get("manifests", []))))
        index_digest = top["manifests"][0]["digest"]
        index = json.load(archive.extractfile("blobs/" + index_digest.replace(":", "/")))
    rows = [("index", index_digest)]
    for entry in index["manifests"]:
        platform = entry["platform"]
        rows.append(("%s/%s" % (platform["os"], platform["architecture"]), entry["digest"]))
    return rows


def digests_name(version):
    return "tervio-cli-%s-image-digests.txt" % version


def write_digests(out, version):
    lines = ["# The digests of the tervio-cli %s images: pull or pin one as" % version,
             "# REGISTRY/tervio-cli@DIGEST. The index serves every platform; a platform's",
             "# manifest only that platform. TAG, what, digest:"]
    for tag, path in image_archives(out, version):
        lines += ["%-14s %-12s %s" % (tag, what, digest) for what, digest in image_digests(path)]
    path = os.path.join(out, digests_name(version))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def read_digests(path):
    """[(tag, what, digest)] of a digests file."""
    with open(path, encoding="utf-8") as f:
        return [tuple(line.split()) for line in f if line.strip() and not line.startswith("#")]


def read_sums(path):
    """[(name, hex)] of SHA256SUMS."""
    with open(path, encoding="utf-8") as f:
        return [(line.split(None, 1)[1].strip().lstrip("*"), line.split()[0])
                for line in f if line.strip()]


def purl(source, version):
    return "pkg:deb/debian/%s@%s?arch=source" % (source, urllib.parse.quote(version, safe="+~."))


def dependencies(meta, commit):
    """The resolved dependencies: the commit, then each platform's libraries, busybox, the CA
    bundle."""
    found = [{"uri": "git+%s@%s" % (layout.URL, commit), "digest": {"gitCommit": commit}}]
    for platform in layout.PLATFORMS:
        path = os.path.join(meta, platform + ".components")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    library, source, version, _ = line.rstrip("\n").split("|")
                    found.append({"name": library, "uri": purl(source, version),
                                  "annotations": {"platform": platform,
                                                  "debianSource": source,
                                                  "debianVersion": version}})
    path = os.path.join(meta, "busybox.versions")
    images = os.path.exists(path)  # written by the image's build
    if images:
        with open(path, encoding="utf-8") as f:
            for words in (line.split() for line in f if line.strip()):
                if words[0] == "source":
                    found.append({"name": "busybox source", "uri": purl(words[1], words[2]),
                                  "annotations": {"debianSource": words[1],
                                                  "debianVersion": words[2]}})
                else:
                    package, arch, version, sha256 = words
                    found.append({"name": package, "uri": "pkg:deb/debian/%s@%s?arch=%s" % (
                        package, urllib.parse.quote(version, safe="+~."), arch),
                        "digest": {"sha256": sha256},
                        "annotations": {"platform": "linux-" + {"amd64": "x86_64"}.get(arch, arch),
                                        "debianVersion": version}})
    # The images' CA bundle, made there from the machine's ca-certificates package.
    if images:
        ca = subprocess.run(["dpkg-query", "-W", "-f=${source:Package} ${source:Version}",
                             "ca-certificates"], check=True, capture_output=True,
                            text=True).stdout.split()
        found.append({"name": "ca-certificates", "uri": purl(ca[0], ca[1]),
                      "annotations": {"debianSource": ca[0], "debianVersion": ca[1]}})
    return found


def command(words, programs):
    """The release script's words without --out and its folder, each given program named by
    the SHA-256 of the file given."""
    kept, i = [], 0
    while i < len(words):
        if words[i] == "--out":
            i += 2
            continue
        if words[i].lstrip("-") in layout.PLATFORMS and i + 1 < len(words):
            programs[words[i].lstrip("-")] = {"sha256": hashlib.sha256(
                layout.read(words[i + 1])).hexdigest()}
            kept += [words[i], "PROGRAM"]
            i += 2
            continue
        kept.append(words[i])
        i += 1
    return " ".join(kept)


def statement(out, meta, words, version, commit, epoch):
    subjects = [{"name": name, "digest": {"sha256": digest}}
                for name, digest in read_sums(os.path.join(out, "SHA256SUMS"))]
    digests = os.path.join(out, digests_name(version))
    if os.path.exists(digests):
        for tag, what, digest in read_digests(digests):
            name = "tervio-cli:" + tag + ("" if what == "index" else "@" + what)
            algorithm, value = digest.split(":", 1)
            subjects.append({"name": name, "digest": {algorithm: value}})
    programs = {}
    line = command(words, programs)
    return {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": subjects,
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {
                    "source": {"uri": "git+" + layout.URL, "digest": {"gitCommit": commit}},
                    "command": line,
                    "programs": programs,
                },
                "internalParameters": {"SOURCE_DATE_EPOCH": str(epoch)},
                "resolvedDependencies": dependencies(meta, commit),
            },
            "runDetails": {
                "builder": {"id": BUILDER},
                "metadata": {"invocationId": "tervio-cli %s at %s" % (version, commit)},
            },
        },
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["digests", "statement"])
    parser.add_argument("--out", required=True, help="the release folder")
    parser.add_argument("--meta", help="the folder of components and busybox versions")
    argv = sys.argv[1:]
    words = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:len(argv) - len(words) - (1 if "--" in argv else 0)])
    version = layout.project_version()
    if args.what == "digests":
        print(write_digests(args.out, version))
        return
    if not args.meta or not words:
        parser.error("statement needs --meta DIR -- WORD...")
    text = json.dumps(statement(args.out, args.meta, words, version,
                                layout.git("rev-parse", "HEAD"), layout.source_date_epoch()),
                      separators=(",", ":"), ensure_ascii=False)
    path = os.path.join(args.out, "tervio-cli-%s.intoto.jsonl" % version)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    print(path)


if __name__ == "__main__":
    main()
