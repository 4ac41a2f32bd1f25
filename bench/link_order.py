#!/usr/bin/env python3
"""Writes src/link-order.txt, the order in which the static program's code and data are laid out.

  bench/link_order.py PROGRAM [--out FILE]

PROGRAM is a static tervio-cli (build-static/src/tervio-cli; bench/link-order.sh builds it and
runs this). Each of its common paths runs once under callgrind: the version and help screens,
completion, full runs against the stand-in with a CA file and with a CA folder, a refused run
with a small YAML file, an unknown flag, a completion script. The functions each path executes are
listed path by path, each once, the start-up paths first, so the linker puts what a start touches
on a few neighbouring pages instead of a page here and there across the program's five megabytes
of code: on the machines measured, every page of code first touched costs a page fault of some
ten microseconds, as much as a start's whole computation. The data objects the paths up to the
full runs read or write follow, in the order of their first touch (valgrind's lackey), so
that their writes fault fewer pages too.

Added to what callgrind sees: the code that runs before it starts counting (the entry point, the
C library's static start, the resolvers of every indirect function the program links, the vDSO's
set-up), and every variant of each string function that ran, since the C library picks one for
the processor at start and valgrind's processor is not the machine's; the variants are grouped
by the instructions they need, so that one processor's picks lie together. A name missing from
the list (new code, another architecture's variants) is laid out after the listed ones, as
before: the list goes stale gracefully, and the benchmark's page-fault column shows when it is
time to run this again.
"""

import argparse
import bisect
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the stand-in, the run's arguments, the small YAML file)

TOP = bench.TOP
# Run before main, outside what callgrind attributes to functions by name.
ENTRY = ["_start", "_dl_relocate_static_pie", "__libc_setup_tls", "__libc_start_main_impl",
         "__libc_start_call_main", "_dl_aux_init", "__libc_init_secure", "__tunables_init",
         "_dl_non_dynamic_init", "__libc_init_first", "_init_first", "__libc_early_init",
         "frame_dummy", "register_tm_clones", "deregister_tm_clones", "__do_global_dtors_aux",
         # The vDSO's set-up: valgrind gives its processes none, so callgrind never sees it.
         "_dl_new_object", "_dl_add_to_namespace_list", "_dl_setup_hash", "_dl_vdso_vsym",
         "dl_vdso_vsym", "_dl_lookup_symbol_x", "do_lookup_x", "check_match", "_dl_name_match_p",
         "_dl_higher_prime_number", "setup_vdso", "setup_vdso_pointers"]


def symbols(program):
    """(name, type, address, size) of every symbol the program defines (size 0 when nm gives
    none)."""
    out = subprocess.run(["nm", "-S", "--defined-only", program], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    result = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            result.append((parts[2], parts[1], int(parts[0], 16), 0))
        elif len(parts) == 4:
            result.append((parts[3], parts[2], int(parts[0], 16), int(parts[1], 16)))
    return result


def data_objects(syms):
    """(address, size, name) of the program's data objects, by address."""
    return sorted((address, size, name) for name, kind, address, size in syms
                  if kind in "dDbBrRvV" and size)


def resolvers(program, syms):
    """The functions that choose each indirect function's variant: they all run at start."""
    out = subprocess.run(["readelf", "-rW", program], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    by_address = {}
    for name, kind, address, _ in syms:
        if kind in "tT":
            by_address.setdefault(address, name)
    names = []
    for m in re.finditer(r"R_\w+_IRELATIVE\s+([0-9a-f]+)\s*$", out, re.M):
        name = by_address.get(int(m.group(1), 16))
        if name:
            names.append(name)
    return names


def executed(program, argv, env, workdir, name, status=None):
    """The functions one run of the program executes, in the order of callgrind's report (which
    follows no clock: a path's functions lie together, in no particular order among them)."""
    out = os.path.join(workdir, name + ".callgrind")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                          "--callgrind-out-file=" + out, "--", program] + argv, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if status is not None and run.returncode != status:
        sys.exit("link_order: %s ended with status %d, not %d" % (name, run.returncode, status))
    names, order = {}, []
    with open(out) as f:
        for line in f:
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            kind, ident, text = m.groups()
            if text:
                names[ident] = re.sub(r"'\d+$", "", text)
            if kind == "fn" and ident not in order:
                order.append(ident)
    return [names[i] for i in order if i in names]


def touched_data(program, argv, env, workdir, name, data):
    """The data objects one run reads or writes, in order of first touch (valgrind's lackey)."""
    log = os.path.join(workdir, name + ".lackey")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log, "--",
                    program] + argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    starts = [d[0] for d in data]
    low, high = data[0][0], data[-1][0] + data[-1][1]
    order, seen = [], set()
    with open(log) as f:
        for line in f:
            if line[:2] not in (" L", " S", " M"):
                continue
            address = int(line[3:line.index(",")], 16)
            if not low <= address < high:
                continue
            i = bisect.bisect_right(starts, address) - 1
            start, size, symbol = data[i]
            if address < start + max(size, 1) and symbol not in seen:
                seen.add(symbol)
                order.append(symbol)
    os.remove(log)
    return order


def families(syms, resolver_names):
    """Indirect function name -> its variants and resolver (memmove -> __memmove_evex_…).
    The names come from the symbols of indirect type and from the resolvers' names
    (strcmp_ifunc, __libc_memmove_ifunc): lld leaves no symbol of that type."""
    indirect = {name.lstrip("_") for name, kind, _, _ in syms if kind == "i"}
    for name in resolver_names:
        bare = re.sub(r"^(libc_|new_)", "", name.lstrip("_"))
        if bare.endswith("_ifunc"):
            indirect.add(bare[:-len("_ifunc")])
    text = [name for name, kind, _, _ in syms if kind in "tT"]
    members = {base: [] for base in indirect}
    for name in text:
        bare = name.lstrip("_")
        for base in indirect:
            if bare.startswith(base + "_") or bare in ("libc_" + base + "_ifunc",
                                                        "new_" + base + "_ifunc"):
                members[base].append(name)
    return members


def family_of(name, members):
    bare = name.lstrip("_")
    best = None
    for base in members:
        if bare == base or bare.startswith(base + "_"):
            if best is None or len(base) > len(best):
                best = base
    return best


# The paths that make no request come first, then the full runs, which are what the program is
# run for: what they use lies right after the start-up's code, before what only a configuration
# file's reader or an error needs. Data objects are taken from the paths up to the full runs.
START_PATHS = 4
DATA_PATHS = 6
KINDS = ["evex", "avx512", "avx2", "avx", "sse4_2", "sse42", "sse4_1", "ssse3", "sse2"]


def variant_kind(name):
    m = re.search(r"_(%s)" % "|".join(KINDS), name)
    return KINDS.index(m.group(1)) if m else len(KINDS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--out", default=os.path.join(TOP, "src", "link-order.txt"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    workdir = tempfile.mkdtemp(prefix="tervio-link-order-")
    home = os.path.join(workdir, "home")
    config_home = os.path.join(workdir, "home-config")
    os.makedirs(home)
    os.makedirs(config_home)
    with open(os.path.join(config_home, ".cli.yaml"), "w") as f:
        f.write(bench.SMALL_CONFIG)
    env = {"PATH": "/usr/bin:/bin", "HOME": home}
    os.chdir(workdir)

    standin = bench.StandIn(workdir)
    try:
        ca_dir = bench.hashed_system_dir(workdir, standin.ca)
        run_env = dict(env, HTTPS_PROXY=standin.proxy)
        paths = [
            ("version", ["--version"], env, 0),
            ("help", ["--help"], env, 0),
            ("ruvo-help", ["ruvo", "--help"], env, 0),
            ("complete", ["__complete", "ruvo", "--"], env, 0),
            ("run-ca-file", bench.RUVO_ARGS, dict(run_env, SSL_CERT_FILE=standin.ca), 0),
            ("run-ca-dir", bench.RUVO_ARGS, dict(run_env, SSL_CERT_DIR=ca_dir), 0),
            ("refused", ["ruvo"], dict(env, HOME=config_home), 1),
            ("unknown-flag", ["ruvo", "--no-such-flag"], env, 1),
            ("completion", ["completion", "bash"], env, 0),
        ]
        syms = symbols(program)
        profiles = [executed(program, argv, e, workdir, name, status)
                    for name, argv, e, status in paths]
        data = data_objects(syms)
        touched = [touched_data(program, argv, e, workdir, name, data)
                   for name, argv, e, status in paths[:DATA_PATHS]]
    finally:
        standin.stop()

    start = resolvers(program, syms)
    members = families(syms, start)
    listed, seen = [], set()

    def add(name):
        if name not in seen and not name.startswith("(") and not name.startswith("0x"):
            seen.add(name)
            listed.append(name)

    # The entry, then what the start-up paths run, then the variants of the string functions
    # grouped by the instructions they need (a processor takes most of its picks from one group),
    # then what the other paths add; the data objects last, in the order they are first touched.
    def add_variants():
        for name in sorted(variants, key=variant_kind):  # stable: first use within a kind
            add(name)

    for name in ENTRY + start:
        add(name)
    variants = []
    for index, profile in enumerate(profiles):
        if index == START_PATHS:
            add_variants()
        for name in profile:
            base = family_of(name, members)
            if base is None:
                add(name)
            else:
                variants.extend(m for m in members[base] if m not in variants)
    add_variants()
    for names in touched:
        for name in names:
            add(name)

    with open(args.out, "w") as f:
        f.write("# Written by bench/link_order.py: the static program's functions and data,\n"
                "# path by path of its common paths. Regenerate with bench/link-order.sh.\n")
        f.write("\n".join(listed) + "\n")
    print("link_order: %d names to %s" % (len(listed), os.path.relpath(args.out, TOP)))


if __name__ == "__main__":
    main()
