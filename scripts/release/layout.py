"""What the release packers and its checks share: the layout of layout.txt, the project's
version and time, and the bytes of each file an artifact carries.

Every packer takes the same arguments: --out DIR, --meta DIR (written by release.sh: the
notices of each platform, PLATFORM.notices, and the completion scripts, completion.SHELL) and the
programs, --linux-x86_64 PROGRAM, --linux-arm64 PROGRAM, --windows-x86_64 EXE.
"""

import argparse
import os
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def lib(expression):
    """What the shell `expression` prints with scripts/lib.sh sourced: the project's version, the
    release's time and its platforms are said there once."""
    return subprocess.run(["bash", "-c", '. "$TOP/scripts/lib.sh" && ' + expression],
                          env=dict(os.environ, TOP=TOP), check=True, capture_output=True,
                          text=True).stdout.strip()


PLATFORMS = lib('echo "${PLATFORMS[@]}"').split()
URL = "https://tervio.example/tervio-cli"
SUMMARY = "Command-line client of the Tervio cloud service"
DESCRIPTION = (
    "tervio-cli asks the Tervio cloud service to queue RUVO runs: jobs that the service carries "
    "out on a PHP project kept in a Git repository. Its command ruvo gathers the run's settings "
    "from flags, TERVIO_ environment variables and one configuration file, and posts them to the "
    "service's queue. This build is one static program that needs nothing from the system; a "
    "manual page and completion for bash, zsh and fish are included.")
COLUMNS = ["source", "mode", "linux", "windows", "rpm", "image"]


def layout():
    """The rows of layout.txt, each a dict of COLUMNS ("-" where an artifact has no such file)."""
    rows = []
    with open(os.path.join(TOP, "scripts", "release", "layout.txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                words = line.split()
                if len(words) != len(COLUMNS):
                    sys.exit("layout.txt: not %d columns: %s" % (len(COLUMNS), line.strip()))
                rows.append(dict(zip(COLUMNS, words)))
    return rows


def files(artifact, form):
    """[(source, path, mode)] of one artifact: "linux" or "windows" (archives), "rpm", "image".
    form is "linux" or "windows" (the archive's column for an archive)."""
    column = form if artifact == "archive" else artifact
    return [(r["source"], r[column], int(r["mode"], 8)) for r in layout() if r[column] != "-"]


def project_version():
    version = lib("project_version")
    if not version:
        sys.exit("no project(tervio-cli VERSION ...) in CMakeLists.txt")
    return version


def git(*words):
    return subprocess.run(["git", "-C", TOP] + list(words), check=True, capture_output=True,
                          text=True).stdout.strip()


def source_date_epoch():
    """SOURCE_DATE_EPOCH, or the last commit's time when it is unset."""
    return int(lib("source_date_epoch"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def source_bytes(source, platform, program, meta):
    """The bytes of one layout source for a platform's program."""
    if source == "program":
        return read(program)
    if source == "notices":
        return read(os.path.join(meta, platform + ".notices"))
    if source.startswith("completion:"):
        return read(os.path.join(meta, "completion." + source.split(":", 1)[1]))
    return read(os.path.join(TOP, source))


def arguments(description):
    """Parses the arguments every packer takes; returns (args, {platform: program})."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out", required=True, help="the folder to write into")
    parser.add_argument("--meta", required=True, help="the folder of notices and completions")
    for platform in PLATFORMS:
        parser.add_argument("--" + platform, metavar="PROGRAM", help="the built program")
    args = parser.parse_args()
    programs = {p: getattr(args, p.replace("-", "_")) for p in PLATFORMS}
    programs = {p: path for p, path in programs.items() if path}
    if not programs:
        parser.error("no program")
    os.makedirs(args.out, exist_ok=True)
    return args, programs
