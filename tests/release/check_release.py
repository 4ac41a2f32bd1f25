#!/usr/bin/env python3
"""Checks a release folder of scripts/release.sh against scripts/release/layout.txt and the
programs it was made from:

    check_release.py DIST [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM] [--windows-x86_64 EXE]

- each archive: one top folder, the layout's files and no others, in sorted order, owner 0/0,
  the commit's time, the layout's modes; the checkout's files as they are, the completion scripts
  the program prints, and the program itself the given one stripped (a static program of the
  archive's architecture, or a Windows console program);
- each rpm package (rpm -qp): name, version, licence, summary, URL, the layout's files with their
  modes, LICENSE and the notices marked as licences, and the same program, notices and scripts as
  the archive of its platform;
- install.sh: the release's version and the SHA-256 of every archive written into it;
- the bill of materials: valid against tests/data/spdx-2.3-subset.schema.json, every artifact
  listed with its SHA-256, every library of each archive's THIRD-PARTY-NOTICES listed with the
  version the notices name, and the CONTAINS and STATIC_LINK relationships between them.
- the image digests: each tag's index and platform manifests as the image archive's index.json
  and index name them; busybox's source files as the .dsc states them;
- the provenance statement: valid against tests/data/intoto-slsa-provenance-v1.schema.json, its
  subjects exactly the files of SHA256SUMS and the image digests, its build definition naming
  this commit and every library of the notices with its Debian version.

Prints one line per fault; exits 1 when there is one.
"""

import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts", "release"))
import layout  # noqa: E402

STRIP = {"linux-x86_64": "strip", "linux-arm64": "aarch64-linux-gnu-strip",
         "windows-x86_64": "x86_64-w64-mingw32-strip"}
KIND = {"linux-x86_64": ["statically linked", "x86-64"],
        "linux-arm64": ["statically linked", "ARM aarch64"],
        "windows-x86_64": ["PE32+ executable (console) x86-64"]}
RPM_ARCH = {"linux-x86_64": "x86_64", "linux-arm64": "aarch64"}
faults = []


def fail(text):
    faults.append(text)
    print("FAIL:", text)


def run(*command, data=None, env=None):
    return subprocess.run(command, input=data, env=env, capture_output=True, check=True).stdout


def stripped(platform, program):
    # As scripts/release.sh strips: the Windows strip stamps the PE header with SOURCE_DATE_EPOCH.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(layout.source_date_epoch()))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "p")
        run(STRIP[platform], "-o", out, program, env=env)
        return layout.read(out)


def completions(program):
    with tempfile.TemporaryDirectory() as home:
        return {s: run(program, "completion", s, env={"HOME": home})
                for s in ("bash", "zsh", "fish")}


def expected_bytes(source, platform, program, scripts):
    """The bytes a layout source must have, or None where only the archive tells (notices)."""
    if source == "program":
        return program
    if source == "notices":
        return None
    if source.startswith("completion:"):
        return scripts[source.split(":", 1)[1]]
    return layout.read(os.path.join(TOP, source))


def archive_entries(path, platform, epoch):
    """[(name, is_dir, mode, seconds off the commit's time, uid, gid, data)]."""
    if platform.startswith("windows"):
        z = zipfile.ZipFile(path)
        stamp = tuple(time.gmtime(epoch - epoch % 2)[:6])  # zip times have two-second steps
        if any(i.extra for i in z.infolist()):
            fail(os.path.basename(path) + ": an entry has extra fields")
        return [(i.filename.rstrip("/"), i.is_dir(), (i.external_attr >> 16) & 0o777,
                 0 if i.date_time == stamp else 99, 0, 0, None if i.is_dir() else z.read(i))
                for i in z.infolist()]
    t = tarfile.open(path)
    return [(m.name, m.isdir(), m.mode, m.mtime - epoch, m.uid, m.gid,
             None if m.isdir() else t.extractfile(m).read()) for m in t.getmembers()]


def check_archive(dist, version, epoch, platform, program, scripts):
    """Checks one archive; returns its {relative path: bytes}."""
    folder = "tervio-cli-%s-%s" % (version, platform)
    form = platform.split("-")[0]
    name = folder + (".zip" if form == "windows" else ".tar.gz")
    path = os.path.join(dist, name)
    if not os.path.exists(path):
        fail("no " + name)
        return {}
    rows = layout.files("archive", form)
    entries = archive_entries(path, platform, epoch)
    names = [e[0] for e in entries]
    if names != sorted(names):
        fail(name + ": entries not in sorted order")
    dirs = {folder} | {folder + "/" + "/".join(p.split("/")[:i]) for _, p, _ in rows
                       for i in range(1, p.count("/") + 1)}
    expected = sorted(dirs | {folder + "/" + p for _, p, _ in rows})
    if sorted(names) != expected:
        fail("%s: entries %s, expected %s" % (name, sorted(names), expected))
    modes = {folder + "/" + p: m for _, p, m in rows}
    sources = {folder + "/" + p: s for s, p, _ in rows}
    found = {}
    for entry, is_dir, mode, skew, uid, gid, data in entries:
        want_mode = 0o755 if is_dir else modes.get(entry, 0o644)
        if mode != want_mode or abs(skew) > 1 or uid or gid:
            fail("%s: mode %o, time %+d s from the commit's, owner %d/%d" % (entry, mode, skew,
                                                                          uid, gid))
        if is_dir or entry not in sources:
            continue
        found[entry[len(folder) + 1:]] = data
        want = expected_bytes(sources[entry], platform, program, scripts)
        if want is not None and data != want:
            fail(entry + ": not the expected file")
    kind = run("file", "-b", "-", data=program).decode()
    if not all(w in kind for w in KIND[platform]):
        fail("%s: the program is %s" % (name, kind.strip()))
    return {s: found.get(p) for s, p, _ in rows}


def check_rpm(dist, version, platform, program, archive):
    arch = RPM_ARCH[platform]
    name = "tervio-cli-%s-1.%s.rpm" % (version, arch)
    path = os.path.join(dist, name)
    if not os.path.exists(path):
        fail("no " + name)
        return
    query = "%{NAME}|%{VERSION}|%{ARCH}|%{LICENSE}|%{SUMMARY}|%{URL}"
    info = run("rpm", "-qp", "--qf", query, path).decode()
    want = "|".join(["tervio-cli", version, arch, "MIT", layout.SUMMARY, layout.URL])
    if info != want:
        fail("%s: rpm -qp says %s, expected %s" % (name, info, want))
    if layout.DESCRIPTION.split()[:5] != run("rpm", "-qpi", path).decode().split(
            "Description :", 1)[-1].split()[:5]:
        fail(name + ": rpm -qpi shows no description")
    listing = run("rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILENAMES}\n]", path).decode()
    files = {line.split()[1]: line.split()[0] for line in listing.splitlines()}
    rows = layout.files("rpm", "linux")
    want_files = {p for _, p, _ in rows} | {"/usr/share/doc/tervio-cli",
                                            "/usr/share/licenses/tervio-cli"}
    if set(files) != want_files:
        fail("%s: files %s, expected %s" % (name, sorted(files), sorted(want_files)))
    for _, path_in, mode in rows:
        perms = files.get(path_in, "")
        if perms and perms != "-" + "".join(
                c if mode & (1 << (8 - i)) else "-" for i, c in enumerate("rwxrwxrwx")):
            fail("%s: %s has mode %s" % (name, path_in, perms))
    licences = run("rpm", "-qpL", path).decode().split()
    if sorted(licences) != sorted(p for _, p, _ in rows if "/licenses/" in p):
        fail("%s: licence files %s" % (name, licences))
    # The program, notices and scripts are the archive's: one release path.
    with tempfile.TemporaryDirectory() as tmp:
        cpio = run("rpm2cpio", path)
        subprocess.run(["cpio", "-idm", "--quiet"], input=cpio, cwd=tmp, check=True)
        for source, path_in, _ in rows:
            data = layout.read(tmp + path_in)
            if path_in.endswith(".gz"):
                import gzip
                data = gzip.decompress(data)
            if source in archive and archive[source] is not None and data != archive[source]:
                fail("%s: %s is not the archive's %s" % (name, path_in, source))
    if archive.get("program") != program:
        fail(name + ": the archive's program is not the given one stripped")


def check_installer(dist, version):
    """install.sh carries the release's version and the SHA-256 of each archive, no other."""
    path = os.path.join(dist, "install.sh")
    if not os.path.exists(path):
        fail("no install.sh")
        return
    text = layout.read(path).decode()
    sums = re.search(r"<<'SUMS'\n(.*?)SUMS\n", text, re.S)
    archives = sorted(n for n in os.listdir(dist) if re.fullmatch(
        r"tervio-cli-.*-(linux-x86_64|linux-arm64|windows-x86_64)\.(tar\.gz|zip)", n))
    want = "".join("%s  %s\n" % (run("sha256sum", os.path.join(dist, n)).decode().split()[0], n)
                   for n in archives)
    if "\nRELEASE_VERSION='%s'\n" % version not in text or not sums or sums.group(1) != want:
        fail("install.sh does not carry version %s and the SHA-256 of %s" % (version, archives))


def notices_libraries(notices):
    """[(library, version)] of a THIRD-PARTY-NOTICES summary."""
    pattern = re.compile(r"^  (.+): Debian source package (\S+) (\S+) \((.+)\)$")
    return [(m.group(1), m.group(3)) for m in map(pattern.match, notices.decode().splitlines())
            if m]


def check_sbom(dist, version, archives):
    import jsonschema  # Debian's python3-jsonschema
    name = "tervio-cli-%s.spdx.json" % version
    path = os.path.join(dist, name)
    if not os.path.exists(path):
        fail("no " + name)
        return
    sbom = json.loads(layout.read(path))
    with open(os.path.join(TOP, "tests", "data", "spdx-2.3-subset.schema.json")) as f:
        schema = json.load(f)
    for error in jsonschema.Draft7Validator(schema).iter_errors(sbom):
        fail("%s: %s at %s" % (name, error.message, "/".join(map(str, error.absolute_path))))
    packages = {p["SPDXID"]: p for p in sbom.get("packages", [])}
    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in sbom.get("relationships", [])}
    ids = [r["spdxElementId"] for r in sbom.get("relationships", [])] + \
        [r["relatedSpdxElement"] for r in sbom.get("relationships", [])]
    for spdxid in ids:
        if spdxid != "SPDXRef-DOCUMENT" and spdxid not in packages:
            fail("%s: a relationship names %s, which is no package" % (name, spdxid))
    by_file = {p.get("packageFileName"): p for p in packages.values()}
    artifacts = sorted(n for n in os.listdir(dist) if not n.startswith("SHA256SUMS") and
                       n != name and ".intoto.jsonl" not in n)
    for artifact in artifacts:
        entry = by_file.get(artifact)
        digest = run("sha256sum", os.path.join(dist, artifact)).decode().split()[0]
        if not entry or entry.get("checksums") != [{"algorithm": "SHA256",
                                                     "checksumValue": digest}]:
            fail("%s: %s is not listed with its SHA-256" % (name, artifact))
            continue
        if ("SPDXRef-DOCUMENT", "DESCRIBES", entry["SPDXID"]) not in relations:
            fail("%s: the document does not describe %s" % (name, artifact))
        contained = [b for a, kind, b in relations if a == entry["SPDXID"] and kind == "CONTAINS"]
        if (not contained and artifact != "install.sh"
                and entry.get("primaryPackagePurpose") not in ("SOURCE", "OTHER")):
            fail("%s: %s contains no program" % (name, artifact))
        if artifact.endswith("-shell-oci.tar"):
            check_sbom_busybox(name, packages, relations, contained, by_file)
    for platform, files in archives.items():
        program = next((p for p in packages.values() if p["name"] == "tervio-cli (%s)" % platform),
                       None)
        if not program:
            fail("%s: no package for the %s program" % (name, platform))
            continue
        linked = {(packages[b]["name"], packages[b]["versionInfo"]) for a, kind, b in relations
                  if a == program["SPDXID"] and kind == "STATIC_LINK" and b in packages}
        libraries = notices_libraries(files.get("notices") or b"")
        if not libraries:
            fail("%s: its THIRD-PARTY-NOTICES lists no library" % platform)
        for library in libraries:
            if library not in linked:
                fail("%s: %s %s of the %s notices is not linked into its program" % (
                    name, library[0], library[1], platform))


def check_sbom_busybox(name, packages, relations, contained, by_file):
    """The shell tag's busybox: one package per platform, with its version, licence, and the
    source files it was generated from."""
    sources = {p["SPDXID"] for f, p in by_file.items() if f and f.startswith("busybox_")}
    if not sources:
        fail("%s: no busybox source file in the release" % name)
    for platform in ("linux-x86_64", "linux-arm64"):
        found = [packages[b] for b in contained if b in packages and
                 packages[b]["name"] == "busybox-static (%s)" % platform]
        if len(found) != 1 or found[0].get("licenseDeclared") != "GPL-2.0-only" or \
                not found[0].get("versionInfo"):
            fail("%s: the shell image holds no busybox-static (%s) with version and licence" % (
                name, platform))
            continue
        generated = {b for a, kind, b in relations
                     if a == found[0]["SPDXID"] and kind == "GENERATED_FROM"}
        if generated != sources:
            fail("%s: busybox-static (%s) is not generated from the release's busybox source" % (
                name, platform))


def image_index(path):
    """(ref name, index digest, [(platform, digest)]) of an image archive."""
    with tarfile.open(path) as archive:
        top = json.load(archive.extractfile("index.json"))
        entry = top["manifests"][0]
        index = json.load(archive.extractfile("blobs/" + entry["digest"].replace(":", "/")))
    return (entry.get("annotations", {}).get("org.opencontainers.image.ref.name"),
            entry["digest"], [("%s/%s" % (m["platform"]["os"], m["platform"]["architecture"]),
                               m["digest"]) for m in index["manifests"]])


def check_digests(dist, version):
    """Returns [(tag, what, digest)] of the digests file, checked against the archives."""
    name = "tervio-cli-%s-image-digests.txt" % version
    if not os.path.exists(os.path.join(dist, "tervio-cli-%s-oci.tar" % version)):
        if os.path.exists(os.path.join(dist, name)):
            fail(name + ": a release without an image has image digests")
        return []
    if not os.path.exists(os.path.join(dist, name)):
        fail("no " + name)
        return []
    rows = [tuple(line.split()) for line in layout.read(os.path.join(dist, name)).decode()
            .splitlines() if line.strip() and not line.startswith("#")]
    want = []
    for tag in (version, version + "-shell"):
        path = os.path.join(dist, "tervio-cli-%s-oci.tar" % tag)
        if not os.path.exists(path):
            fail("no " + os.path.basename(path))
            continue
        ref, index, manifests = image_index(path)
        if ref != "tervio-cli:" + tag:
            fail("%s: its index.json names the tag %r" % (os.path.basename(path), ref))
        want += [(tag, "index", index)] + [(tag, p, d) for p, d in manifests]
    if rows != want:
        fail("%s: %s, expected %s" % (name, rows, want))
    check_busybox_source(dist)
    return rows


def check_busybox_source(dist):
    """The .dsc's files are in the release with the SHA-256 it states."""
    dscs = [n for n in os.listdir(dist) if n.startswith("busybox_") and n.endswith(".dsc")]
    if len(dscs) != 1:
        fail("busybox's source: .dsc files %s" % dscs)
        return
    text = layout.read(os.path.join(dist, dscs[0])).decode()
    stated = re.findall(r"^ ([0-9a-f]{64}) \d+ (\S+)$", text.split("Checksums-Sha256:", 1)[-1],
                        re.M)
    if not stated:
        fail(dscs[0] + ": states no SHA-256 sums")
    on_disk = sorted(n for n in os.listdir(dist) if n.startswith("busybox_") and n != dscs[0])
    if sorted(f for _, f in stated) != on_disk:
        fail("%s: names %s, the release holds %s" % (dscs[0], [f for _, f in stated], on_disk))
    for digest, file in stated:
        if os.path.exists(os.path.join(dist, file)) and hashlib.sha256(
                layout.read(os.path.join(dist, file))).hexdigest() != digest:
            fail("%s: not the SHA-256 that %s states" % (file, dscs[0]))


def check_provenance(dist, version, digests, archives):
    import jsonschema  # Debian's python3-jsonschema
    name = "tervio-cli-%s.intoto.jsonl" % version
    path = os.path.join(dist, name)
    if not os.path.exists(path):
        fail("no " + name)
        return
    lines = layout.read(path).decode().splitlines()
    if len(lines) != 1:
        fail("%s: %d lines, not one statement" % (name, len(lines)))
        return
    statement = json.loads(lines[0])
    with open(os.path.join(TOP, "tests", "data", "intoto-slsa-provenance-v1.schema.json")) as f:
        schema = json.load(f)
    for error in jsonschema.Draft7Validator(schema).iter_errors(statement):
        fail("%s: %s at %s" % (name, error.message, "/".join(map(str, error.absolute_path))))
    sums = [line.split(None, 1) for line in layout.read(os.path.join(dist, "SHA256SUMS"))
            .decode().splitlines()]
    want = [(f.strip().lstrip("*"), {"sha256": d}) for d, f in sums]
    want += [("tervio-cli:" + tag + ("" if what == "index" else "@" + what),
              {"sha256": digest.split(":", 1)[1]}) for tag, what, digest in digests]
    subjects = [(s.get("name"), s.get("digest")) for s in statement.get("subject", [])]
    if subjects != want:
        fail("%s: subjects %s, expected %s" % (name, subjects, want))
    build = statement.get("predicate", {}).get("buildDefinition", {})
    commit = layout.git("rev-parse", "HEAD")
    if build.get("externalParameters", {}).get("source", {}).get("digest") != {
            "gitCommit": commit}:
        fail("%s: the source is not commit %s" % (name, commit))
    if not build.get("externalParameters", {}).get("command", "").startswith(
            "scripts/release.sh"):
        fail("%s: no command scripts/release.sh" % name)
    resolved = {(d.get("name"), d.get("annotations", {}).get("debianVersion"))
                for d in build.get("resolvedDependencies", [])}
    for platform, files in archives.items():
        for library in notices_libraries(files.get("notices") or b""):
            if library not in resolved:
                fail("%s: %s %s of the %s notices is no resolved dependency" % (
                    name, library[0], library[1], platform))


def main():
    dist = sys.argv[1]
    programs = dict(zip((a[2:] for a in sys.argv[2::2]), sys.argv[3::2]))
    version = layout.project_version()
    epoch = layout.source_date_epoch()
    scripts = completions(programs["linux-x86_64"]) if "linux-x86_64" in programs else {}
    archives = {}
    for platform, program in programs.items():
        program_bytes = stripped(platform, program)
        archives[platform] = check_archive(dist, version, epoch, platform, program_bytes,
                                           scripts)
        if platform in RPM_ARCH:
            check_rpm(dist, version, platform, program_bytes, archives[platform])
    check_installer(dist, version)
    check_sbom(dist, version, archives)
    check_provenance(dist, version, check_digests(dist, version), archives)
    print("%s: %s" % (dist, "%d fault(s)" % len(faults) if faults else "archives, rpm packages, "
                      "bill of materials, image digests and provenance as the layout and the "
                      "programs say"))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
