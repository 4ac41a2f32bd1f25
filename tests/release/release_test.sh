#!/usr/bin/env bash
# The release archives, packed from already-built programs and checked as a user meets them:
#
#   release_test.sh E2E_TEST [--linux-x86_64 PROGRAM] [--linux-arm64 PROGRAM]
#                   [--windows-x86_64 EXE]
#
# Packs the programs given twice (scripts/release/pack.py) and compares the two sets byte for
# byte; checks SHA256SUMS with sha256sum -c, and each archive's entries (names, owners, modes,
# times) and files; then runs the x86-64 archive's program in an otherwise empty root
# (root_test.sh, with the end-to-end test program E2E_TEST) and checks the Windows zip
# (windows_zip_test.sh). The Windows zip's wine environment is made under WINE_ROOT (default: a
# folder under the temporary directory).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$TOP/tests/release
e2e_test=$1
shift
pack_args=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(tervio-cli VERSION \([0-9.]*\).*/\1/p' "$TOP/CMakeLists.txt")
epoch=$(git -C "$TOP" log -1 --format=%ct)
export SOURCE_DATE_EPOCH=$epoch
root_help=$TOP/tests/data/cli/root_help.txt
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
seconds() { echo $(($(date +%s) - $1)); }

t=$(date +%s)
python3 "$TOP/scripts/release/pack.py" --out "$work/a" "${pack_args[@]}" >/dev/null
python3 "$TOP/scripts/release/pack.py" --out "$work/b" "${pack_args[@]}" >/dev/null
for file in "$work"/a/*; do
  cmp -s "$file" "$work/b/$(basename "$file")" ||
    fail "packing the same files twice gave two different $(basename "$file")"
done
(cd "$work/a" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

# Each archive's entries: one top folder, owner 0/0, the commit's time, 755 for folders and the
# program, 644 for the rest; the files are this checkout's and the program's own, and the program
# is a static one of the archive's architecture (or a Windows console program).
python3 - "$work/a" "$version" "$epoch" "$TOP" "${pack_args[@]}" <<'PY' || fail "archive contents"
import io, os, subprocess, sys, tarfile, tempfile, time, zipfile
out, version, epoch, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
args = dict(zip(sys.argv[5::2], sys.argv[6::2]))
failed = False
def fail(text):
    global failed
    failed = True
    print("FAIL:", text)
def source(name):
    with open(os.path.join(top, name), "rb") as f:
        return f.read()
home = tempfile.mkdtemp()
completer = args.get("--completion-program", args.get("--linux-x86_64"))
linux_files = {"tervio-cli": None, "README.md": source("README.md"), "LICENSE": source("LICENSE"),
               "THIRD-PARTY-NOTICES": None, "tervio-cli.1": source("doc/tervio-cli.1")}
for shell, name in [("bash", "bash/tervio-cli"), ("zsh", "zsh/_tervio-cli"),
                    ("fish", "fish/tervio-cli.fish")]:
    linux_files["completions/" + name] = subprocess.run(
        [completer, "completion", shell], env={"HOME": home}, capture_output=True).stdout
for platform in ["linux-x86_64", "linux-arm64", "windows-x86_64"]:
    program = args.get("--" + platform)
    if not program:
        continue
    folder = "tervio-cli-%s-%s" % (version, platform)
    with open(program, "rb") as f:
        built = f.read()
    if platform.startswith("windows"):
        files = {"tervio-cli.exe": built, "README.md": source("README.md"),
                 "LICENSE": source("LICENSE"), "THIRD-PARTY-NOTICES": None}
        z = zipfile.ZipFile(os.path.join(out, folder + ".zip"))
        # Zip times have two-second steps.
        stamp = tuple(time.gmtime(epoch - epoch % 2)[:6])
        entries = [(i.filename.rstrip("/"), i.is_dir(), (i.external_attr >> 16) & 0o777,
                    0 if i.date_time == stamp else 99, 0, 0, None if i.is_dir() else z.read(i))
                   for i in z.infolist()]
        if any(i.extra for i in z.infolist()):
            fail(folder + ".zip: an entry has extra fields")
    else:
        files = dict(linux_files, **{"tervio-cli": built})
        t = tarfile.open(os.path.join(out, folder + ".tar.gz"))
        entries = [(m.name, m.isdir(), m.mode, m.mtime - epoch, m.uid, m.gid,
                    None if m.isdir() else t.extractfile(m).read()) for m in t.getmembers()]
    # What the program is: a static Linux program of the archive's architecture, or a Windows
    # console program.
    kind = subprocess.run(["file", "-b", "-"], input=built, capture_output=True,
                          text=False).stdout.decode()
    wanted = {"linux-x86_64": ["statically linked", "x86-64"],
              "linux-arm64": ["statically linked", "ARM aarch64"],
              "windows-x86_64": ["PE32+ executable (console) x86-64"]}[platform]
    if not all(w in kind for w in wanted):
        fail("%s: the program is %s" % (folder, kind.strip()))
    names = [e[0] for e in entries]
    if names != sorted(names):
        fail(folder + ": entries not in sorted order")
    dirs = {folder} | {folder + "/" + "/".join(n.split("/")[:i]) for n in files
                       for i in range(1, n.count("/") + 1)}
    expected = sorted(dirs | {folder + "/" + n for n in files})
    if sorted(names) != expected:
        fail("%s: entries %s, expected %s" % (folder, sorted(names), expected))
    for name, is_dir, mode, skew, uid, gid, data in entries:
        rel = name[len(folder) + 1:]
        want_mode = 0o755 if is_dir or rel in ("tervio-cli", "tervio-cli.exe") else 0o644
        if mode != want_mode or abs(skew) > 1 or uid or gid:
            fail("%s: mode %o, time %+d s from the commit's, owner %d/%d" % (name, mode, skew,
                                                                          uid, gid))
        if not is_dir and files.get(rel) is not None and data != files[rel]:
            fail(name + ": not the expected file")
sys.exit(1 if failed else 0)
PY
echo "Packing twice, SHA256SUMS, contents: $(seconds "$t")s"

get() {
  local i
  for ((i = 0; i < ${#pack_args[@]}; i += 2)); do
    [ "${pack_args[$i]}" = "$1" ] && echo "${pack_args[$((i + 1))]}"
  done
  return 0
}
if [ -n "$(get --linux-x86_64)" ]; then
  t=$(date +%s)
  "$here/root_test.sh" "$work/a/tervio-cli-$version-linux-x86_64.tar.gz" "$version" "$root_help" \
    "$e2e_test" || fail "the x86-64 archive in an empty root"
  echo "Empty root: $(seconds "$t")s"
fi
if [ -n "$(get --windows-x86_64)" ]; then
  t=$(date +%s)
  "$here/windows_zip_test.sh" "$work/a/tervio-cli-$version-windows-x86_64.zip" "$version" \
    "$root_help" "${WINE_ROOT:-$work/wine}" || fail "the Windows zip"
  echo "Windows zip: $(seconds "$t")s"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: the release archives"
