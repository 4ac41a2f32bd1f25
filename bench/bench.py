#!/usr/bin/env python3
"""Measures tervio-cli against its speed and memory goals and writes bench/RESULTS.md.

  bench/bench.py --build DIR [--static PROGRAM] [--static-floor PROGRAM] [--runs N]
                 [--start-runs N] [--quick] [--out FILE]

bench/run.sh builds the release binary (and the configuration-load benchmark and the floor,
DIR/bench/ruvo_floor) and then runs this. With --static, the static program of the release
archives is measured beside it: a row of its own in every table and goal of the first three
sections; --static-floor names the floor built with its libcurl. The floor (bench/floor.cc) makes
the two requests of a full run with the same libcurl and connection options and nothing else: a
full run is reported as a ratio to the floor of its own form, to /bin/true and to the curl+jq
script, all timed in one interleaved run, with the system calls of both counted by strace. The
static form's floor runs a second time with --heap, its heap set up as the static program's is
before the first exchange, so that the report also shows the program's own work apart from what
that set-up saves.

Every timed comparison runs its commands in turns (round r starts with command r mod n), so load
from other work on the machine falls on all of them alike; the figures are medians, the ratios
medians over the median of the baseline of the same run. hyperfine measures the same commands
once more in its own scheme (all runs of one command, then the next) as a cross-check. Instruction
counts come from callgrind (stable under load), peak memory and page faults from /usr/bin/time,
the shared libraries a command opens and the files it reads from strace, TLS handshakes from the
stand-in.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDIN = os.path.join(TOP, "tools", "standin", "standin.py")
CURL_JQ = os.path.join(TOP, "bench", "curl_jq.sh")
SYSTEM_PYTHON = "/usr/bin/python3"
PRODUCTION_BASE = "https://api.tervio.example/api/v1"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SYSTEM_CA_DIR = "/etc/ssl/certs"
REQUEST_LIBRARIES = ("libcurl", "libssl", "libcrypto", "libnghttp2")
# Goals by build form ("" the Debian form, "static" the program of the release archives):
# start-up time (× /bin/true) and instructions (the static goals for its version and help
# screens, the others for every other path); a full run's time × the floor (None: no goal beyond
# no worse than before) and × the curl+jq script.
START_GOALS = {"": (1.6, 500_000), "static": (1.15, 120_000)}
RUN_GOALS = {"": (None, 0.25), "static": (1.10, 0.18)}

RUVO_ARGS = ["ruvo", "-u", "test-user", "-p", "test-password", "--vcs_provider", "gitlab",
             "--git_auto_merge", "false", "--git_clone_url", "https://git.example/team/app.git",
             "--git_branch_target", "main", "--git_tervio_user", "bench-bot",
             "--git_tervio_token", "bench-git-token"]
SMALL_CONFIG = """\
# Some of the run's settings; the rest are missing, so the run is refused.
user: test-user
vcs_provider: gitlab
git_auto_merge: "false"
git_branch_target: main
git:
  note: a nested group the run does not use
"""


class Command:
    # form: the build form a command of ours measures ("" for the release build, "static"), or
    # None for a baseline or reference command; floor: for the floor program, the form whose
    # libcurl it is built with.
    def __init__(self, name, argv, env, status=0, form=None, floor=None):
        self.name = name
        self.form = form
        self.floor = floor
        self.argv = [shutil.which(argv[0]) or argv[0]] + list(argv[1:])
        self.env = env
        self.status = status

    def shell_text(self):
        env = " ".join("%s=%s" % (k, v) for k, v in sorted(self.env.items())
                       if k not in ("PATH", "HOME"))
        words = " ".join(shell_quote(a) for a in self.argv)
        return (env + " " + words).strip()


def shell_quote(word):
    return word if re.fullmatch(r"[\w@%+=:,./-]+", word) else "'" + word.replace("'", "'\\''") + "'"


# Running ------------------------------------------------------------------------------------------

def run_once(command):
    """Wall time in ms of one run, its output discarded; fails on an unexpected exit status."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_DUP2, 1, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(command.argv[0], command.argv, command.env, file_actions=actions)
    _, wait_status, _ = os.wait4(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    status = os.waitstatus_to_exitcode(wait_status)
    if status != command.status:
        sys.exit("%s: exit status %d, expected %d" % (command.name, status, command.status))
    return elapsed


def interleaved(commands, runs, warmup):
    """Median wall time in ms of each command, the commands run in turns."""
    times = {c.name: [] for c in commands}
    for r in range(warmup + runs):
        for i in range(len(commands)):
            command = commands[(r + i) % len(commands)]
            elapsed = run_once(command)
            if r >= warmup:
                times[command.name].append(elapsed)
    return {name: statistics.median(values) for name, values in times.items()}


def hyperfine(commands, runs, warmup, workdir):
    """hyperfine's median in ms for each command (no shell; the first command's environment)."""
    out = os.path.join(workdir, "hyperfine.json")
    argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", out]
    for c in commands:
        argv += ["-n", c.name, " ".join(shell_quote(a) for a in c.argv)]
    # The commands of one comparison share their environment; the exit statuses are checked by
    # the interleaved runs.
    subprocess.run(argv + ["-i"], env=commands[0].env, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return {r["command"]: r["median"] * 1000 for r in json.load(f)["results"]}


def instructions(command, workdir):
    """Instructions executed by the whole process (dynamic loader included), from callgrind."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--"]
                   + command.argv, env=command.env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit("%s: no instruction count from callgrind" % command.name)


def memory_use(command, runs=5):
    """The largest peak resident set size in KiB over a few runs and the median count of page
    faults (each first touch of a page of the program, its data or its heap), from
    /usr/bin/time."""
    peak, faults = 0, []
    for _ in range(runs):
        r = subprocess.run(["/usr/bin/time", "-f", "%M %R"] + command.argv, env=command.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        rss, minor = r.stderr.strip().splitlines()[-1].split()
        peak = max(peak, int(rss))
        faults.append(int(minor))
    return {"rss": peak, "faults": statistics.median(faults)}


def opened_files(command, workdir):
    """The files that the process opened successfully, from strace."""
    out = os.path.join(workdir, "strace.out")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", out] + command.argv,
                   env=command.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = []
    with open(out) as f:
        for line in f:
            m = re.search(r'open(?:at)?\(.*?"([^"]+)".*\) = \d+', line)
            if m:
                files.append(m.group(1))
    return files


def syscall_counts(command, workdir):
    """Calls of each system call by the whole process, from strace -c."""
    out = os.path.join(workdir, "strace-c.out")
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", out] + command.argv,
                   env=command.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(out) as f:
        for line in f:
            words = line.split()
            if len(words) == 2 and words[1].isdigit() and words[0] != "total":
                counts[words[0]] = int(words[1])
    return counts


def bundle_read(files):
    return SYSTEM_BUNDLE in files or os.path.realpath(SYSTEM_BUNDLE) in files


def shared_libraries(files):
    names = sorted({os.path.basename(f) for f in files if re.search(r"\.so(\.\d+)*$", f)})
    return [n for n in names if not n.startswith("ld-linux")]


# The stand-in --------------------------------------------------------------------------------------

class StandIn:
    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "standin")
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, STANDIN, "--state", self.dir, "--stop-on-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.process.stdout.readline())
        self.ca = ready["ca"]
        self.proxy = "http://127.0.0.1:%d" % ready["ports"]["proxy"]

    def records(self):
        with open(os.path.join(self.dir, "records.jsonl")) as f:
            return [json.loads(line) for line in f]

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def hashed_system_dir(workdir, ca):
    """A hashed copy of the system CA directory with the stand-in's CA added."""
    d = os.path.join(workdir, "system-ca")
    os.makedirs(d)
    for name in os.listdir(SYSTEM_CA_DIR):
        path = os.path.join(SYSTEM_CA_DIR, name)
        if name.endswith(".pem") and os.path.isfile(path):
            shutil.copyfile(path, os.path.join(d, name))
    shutil.copyfile(ca, os.path.join(d, "tervio-standin-test-ca.pem"))
    subprocess.run(["openssl", "rehash", d], check=True)
    return d


# Measurements ------------------------------------------------------------------------------------

def compare(commands, baseline, args, workdir, runs=None):
    """Interleaved medians, hyperfine medians and their ratios to the baseline command."""
    runs = runs or args.runs
    medians = interleaved(commands, runs, args.warmup)
    hf = hyperfine(commands, runs, args.warmup, workdir)
    rows = {}
    for c in commands:
        rows[c.name] = {"ms": medians[c.name], "ratio": medians[c.name] / medians[baseline],
                        "hf_ms": hf[c.name], "hf_ratio": hf[c.name] / hf[baseline]}
    return rows


def form_name(form, text):
    """The name of a command of ours: "tervio-cli --help", "static tervio-cli --help"."""
    return (form + " " if form else "") + text


def measure_start(binaries, env, args, workdir):
    true = Command("/bin/true", ["/bin/true"], env)
    ours = [Command(form_name(form, "tervio-cli " + " ".join(words)), [binary] + words, env,
                    form=form)
            for form, binary in binaries.items()
            for words in (["--version"], ["--help"], ["ruvo", "--help"],
                          ["__complete", "ruvo", "--"])]
    reference = [Command("gh --version", ["gh", "--version"], env)] if shutil.which("gh") else []
    rows = compare([true] + ours + reference, true.name, args, workdir, args.start_runs)
    for c in ours + reference:
        rows[c.name].update(memory_use(c))
    for c in ours:
        rows[c.name]["ir"] = instructions(c, workdir)
        rows[c.name]["libs"] = shared_libraries(opened_files(c, workdir))
    return [true] + ours + reference, rows


def measure_refused(binaries, env, args, workdir):
    true = Command("/bin/true", ["/bin/true"], env)
    ours = [Command(form_name(form, "tervio-cli ruvo (refused)"), [binary, "ruvo"], env,
                    status=1, form=form) for form, binary in binaries.items()]
    rows = compare([true] + ours, true.name, args, workdir, args.start_runs)
    for c in ours:
        rows[c.name].update(memory_use(c))
        rows[c.name]["ir"] = instructions(c, workdir)
    return [true] + ours, rows


def measure_run(binaries, floors, standin, setup, trust_env, curl_trust, base_env, args, workdir):
    env = dict(base_env, HTTPS_PROXY=standin.proxy, **trust_env)
    ours = [Command(form_name(form, "tervio-cli ruvo (%s)" % setup), [binary] + RUVO_ARGS, env,
                    form=form) for form, binary in binaries.items()]
    floor_cmds = [Command(form_name(form, "floor (%s)" % setup),
                          [floor, PRODUCTION_BASE, "test-user", "test-password"], env, floor=form)
                  for form, floor in floors.items()]
    # The same floor with the heap set up as the program sets it before its first exchange: the
    # program's ratio to it is its own work alone, without what the set-up saves.
    heap_floors = {form: Command(form_name(form, "floor --heap (%s)" % setup),
                                 [floor, "--heap", PRODUCTION_BASE, "test-user", "test-password"],
                                 env)
                   for form, floor in floors.items() if form == "static"}
    heap_cmds = list(heap_floors.values())
    true = Command("/bin/true", ["/bin/true"], env)
    script = Command("curl+jq script (%s)" % setup,
                     ["/bin/sh", CURL_JQ, PRODUCTION_BASE, "test-user", "test-password"]
                     + curl_trust, env)

    # One run of each alone first: the TLS handshakes and the replies, from the stand-in's record.
    checks = {}
    for c in floor_cmds + heap_cmds + ours + [script]:
        before = len(standin.records())
        run_once(c)
        new = standin.records()[before:]
        checks[c.name] = {
            "handshakes": sum(1 for r in new if r["event"] == "handshake"),
            "replies": [r["status"] for r in new if r["event"] == "request"],
        }
        if checks[c.name]["replies"] != [200, 200]:
            sys.exit("%s: the stand-in answered %s" % (c.name, checks[c.name]["replies"]))

    # All of them in one interleaved run, so that the ratios to the floor, to /bin/true and to the
    # script come from the same rounds.
    before = len(standin.records())
    commands = [script, true] + floor_cmds + heap_cmds + ours
    rows = compare(commands, script.name, args, workdir)
    queued = [r["status"] for r in standin.records()[before:]
              if r["event"] == "request" and r["target"].endswith("/queue/add")]
    if any(s != 200 for s in queued):
        sys.exit("%s: a timed run was not queued" % setup)
    for c in [script] + floor_cmds + heap_cmds:
        rows[c.name].update(checks[c.name])
    for c in floor_cmds + heap_cmds:
        rows[c.name].update(memory_use(c))
        rows[c.name]["ir"] = instructions(c, workdir)
    for c in floor_cmds:
        rows[c.name]["syscalls"] = syscall_counts(c, workdir)
        if c.floor in heap_floors:
            h = rows[heap_floors[c.floor].name]
            h["floor_ratio"] = h["ms"] / rows[c.name]["ms"]
            h["hf_floor_ratio"] = h["hf_ms"] / rows[c.name]["hf_ms"]
            h["floor_ir_ratio"] = h["ir"] / rows[c.name]["ir"]
    for c in ours:
        r = rows[c.name]
        r.update(checks[c.name])
        r.update(memory_use(c))
        r["ir"] = instructions(c, workdir)
        files = opened_files(c, workdir)
        r["libs"] = shared_libraries(files)
        r["bundle_read"] = bundle_read(files)
        r["syscalls"] = syscall_counts(c, workdir)
        r["true_ratio"] = r["ms"] / rows[true.name]["ms"]
        floor = next((f for f in floor_cmds if f.floor == c.form), None)
        if floor is not None:
            r["floor"] = floor.name
            r["floor_ratio"] = r["ms"] / rows[floor.name]["ms"]
            r["hf_floor_ratio"] = r["hf_ms"] / rows[floor.name]["hf_ms"]
            r["floor_ir_ratio"] = r["ir"] / rows[floor.name]["ir"]
            if c.form in heap_floors:
                r["heap_floor_ratio"] = r["ms"] / rows[heap_floors[c.form].name]["ms"]
    return commands, rows


def measure_default_trust(binary, standin, base_env, workdir):
    """Whether a run with no trust variable reads the system bundle (the stand-in's CA is then
    unknown, so the handshake fails; what matters is what was read to get there)."""
    env = dict(base_env, HTTPS_PROXY=standin.proxy)
    plain = Command("no trust variable", [binary] + RUVO_ARGS, env, status=1)
    bundle = Command("SSL_CERT_FILE=system bundle", [binary] + RUVO_ARGS,
                     dict(env, SSL_CERT_FILE=SYSTEM_BUNDLE), status=1)
    result = {}
    for c in (plain, bundle):
        files = opened_files(c, workdir)
        result[c.name] = {"bundle_read": bundle_read(files), "ir": instructions(c, workdir)}
    return result


def measure_config_load(build, workdir, repeats):
    program = os.path.join(build, "bench", "config_load_bench")
    out = subprocess.run([program, os.path.join(workdir, "config-load"), str(repeats)],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


# The report --------------------------------------------------------------------------------------

def machine_text():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    distro = ""
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')
    return "%s, %d cores, %.0f GiB memory; %s, Linux %s" % (
        model, os.cpu_count(), mem_kb / 2**20, distro, platform.release())


def load_text():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def version_of(argv):
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return r.stdout.splitlines()[0].strip()
    except (OSError, IndexError):
        return "not installed"


def verdict(value, limit):
    return "met" if value <= limit else "**missed**"


def mib(kb):
    return "%.1f MiB" % (kb / 1024)


def instructions_text(n):
    return "{:,}".format(n).replace(",", " ")


def faults_text(row):
    return "%d" % row["faults"] if "faults" in row else ""


def mega(n):
    return "%.2f M" % (n / 1e6)


def write_report(path, info, start, refused, runs, trust, loads):
    start_cmds, start_rows = start
    refused_cmds, refused_rows = refused
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add("Written by `bench/run.sh` on %s at commit %s." % (info["date"], info["commit"]))
    add("")
    add("- Machine: %s." % info["machine"])
    add("- Load average (1, 5, 15 min): %s at the start, %s at the end." % (
        info["load_start"], info["load_end"]))
    add("- Load average (1 min) as each part began: %s." % ", ".join(
        "%s: %s" % (part, load.split()[0]) for part, load in info["section_loads"].items()))
    add("- Build: %s." % info["build"])
    add("- Tools: %s." % "; ".join(info["tools"]))
    add("- Timing: %d runs of each command that makes no request (sections 1 and 2) and %d of "
        "each full run (section 3), after %d warm-up runs, the commands in turns; figures are "
        "medians. hyperfine ran the same commands again in its own order (all runs of one "
        "command, then the next): its medians are the cross-check column." % (
            info["start_runs"], info["runs"], info["warmup"]))
    add("")

    add("## Goals")
    add("")
    add("| Goal | Measured | Target | |")
    add("|---|---|---|---|")
    ours_start = [c for c in start_cmds if c.form is not None]
    for c in ours_start:
        r = start_rows[c.name]
        # The static program of the release archives has the tighter goals for its version and
        # help screens; the Debian form pays for the system's loader and libraries.
        tight = c.form == "static" and c.name.endswith(("--version", "--help"))
        time_goal, ir_goal = START_GOALS["static" if tight else ""]
        add("| 1. `%s`: time | %.2f× `/bin/true` | ≤ %s× | %s |" % (
            c.name, r["ratio"], time_goal, verdict(r["ratio"], time_goal)))
        add("| 1. `%s`: instructions | %s | ≤ %s | %s |" % (
            c.name, instructions_text(r["ir"]), instructions_text(ir_goal),
            verdict(r["ir"], ir_goal)))
        add("| 1. `%s`: peak RSS | %s | ≤ 3 MiB | %s |" % (
            c.name, mib(r["rss"]), verdict(r["rss"], 3 * 1024)))
    forms = list(dict.fromkeys(c.form for c in ours_start))
    for form in forms:
        loaded = sorted({lib for c in ours_start if c.form == form
                         for lib in start_rows[c.name]["libs"]})
        request_libs = [lib for lib in loaded if lib.startswith(REQUEST_LIBRARIES)]
        add("| 1. %s | %s | none | %s |" % (
            form_name(form, "request libraries opened without a request"),
            ", ".join(request_libs) or "none", "met" if not request_libs else "**missed**"))
    for c in refused_cmds[1:]:
        r = refused_rows[c.name]
        add("| 2. %s | %.2f× `/bin/true` | ≤ 2× | %s |" % (
            form_name(c.form, "`ruvo` refused, small YAML file: time"), r["ratio"],
            verdict(r["ratio"], 2)))
    for setup, (cmds, rows) in runs.items():
        for c in cmds:
            if c.form is None:
                continue
            o = rows[c.name]
            what = "3%s. %s" % (setup, "static: " if c.form else "")
            floor_goal, script_goal = RUN_GOALS[c.form]
            if "floor_ratio" in o:
                add("| %sfull `ruvo` run: time | %.2f× the floor | %s | %s |" % (
                    what, o["floor_ratio"],
                    "≤ %s×" % floor_goal if floor_goal else "no worse than before",
                    verdict(o["floor_ratio"], floor_goal) if floor_goal else "reported"))
            if "heap_floor_ratio" in o:
                add("| %sfull `ruvo` run: time | %.2f× the floor with the program's heap "
                    "(`--heap`) | no goal | reported |" % (what, o["heap_floor_ratio"]))
            add("| %sfull `ruvo` run: time | %.3f× the curl+jq script | ≤ %s× | %s |" % (
                what, o["ratio"], script_goal, verdict(o["ratio"], script_goal)))
            add("| %sTLS handshakes per run | %d | 1 | %s |" % (
                what, o["handshakes"], "met" if o["handshakes"] == 1 else "**missed**"))
            add("| %speak RSS | %s | ≤ 14 MiB | %s |" % (what, mib(o["rss"]),
                                                       verdict(o["rss"], 14 * 1024)))
            add("| %ssystem bundle read | %s | no | %s |" % (
                what, "yes" if o["bundle_read"] else "no",
                "**missed**" if o["bundle_read"] else "met"))
    plain = trust["no trust variable"]
    add("| 3. no trust variable: system bundle read | %s | no | %s |" % (
        "yes" if plain["bundle_read"] else "no",
        "**missed**" if plain["bundle_read"] else "met"))
    for fmt in ("yaml", "json"):
        worst = max((l for l in loads if l["format"] == fmt and l["bytes"] >= 10 << 20),
                    key=lambda l: l["ours_ms"] / l["library_ms"])
        ratio = worst["ours_ms"] / worst["library_ms"]
        add("| 4. 10 MB %s file: load time (worst shape, %s) | %.2f× the library's parse | ≤ 2× | %s |"
            % (fmt.upper(), worst["shape"], ratio, verdict(ratio, 2)))
        growth = growth_ratio(loads, fmt)
        add("| 4. %s: time per byte, 10 MB over 1 MB (worst shape) | %.2f | linear (≈ 1) | %s |" % (
            fmt.upper(), growth, "met" if growth <= 1.3 else "**missed**"))
    add("")

    add("## 1. Paths that make no request")
    add("")
    add("Page faults are the first touches of a page of the program, its data, its stack or its "
        "heap: each costs about ten microseconds here, in a start of one or two milliseconds. "
        "The static program and its floor are linked with their code and data in the order of "
        "`src/link-order.txt` (`bench/link-order.sh` writes it), so a start touches few pages; "
        "a count that grows from one report to the next says the list has gone stale.")
    add("")
    add("| Command | Median | × `/bin/true` | hyperfine × | Instructions | Peak RSS | "
        "Page faults |")
    add("|---|---|---|---|---|---|---|")
    for c in start_cmds:
        r = start_rows[c.name]
        add("| `%s` | %.2f ms | %.2f | %.2f | %s | %s | %s |" % (
            c.name, r["ms"], r["ratio"], r["hf_ratio"],
            instructions_text(r["ir"]) if "ir" in r else "",
            mib(r["rss"]) if "rss" in r else "", faults_text(r)))
    add("")
    for form in forms:
        loaded = sorted({lib for c in ours_start if c.form == form
                         for lib in start_rows[c.name]["libs"]})
        add("Shared libraries opened%s: %s." % (" by the static program" if form else "",
                                                ", ".join(loaded) or "none"))
    add("")

    add("## 2. A `ruvo` run refused for missing settings")
    add("")
    add("A home directory with a %d-byte `.cli.yaml` holding some of the settings." %
        len(SMALL_CONFIG))
    add("")
    add("| Command | Median | × `/bin/true` | hyperfine × | Instructions | Peak RSS |")
    add("|---|---|---|---|---|---|")
    for c in refused_cmds:
        r = refused_rows[c.name]
        add("| `%s` | %.2f ms | %.2f | %.2f | %s | %s |" % (
            c.name, r["ms"], r["ratio"], r["hf_ratio"], mega(r["ir"]) if "ir" in r else "",
            mib(r["rss"]) if "rss" in r else ""))
    add("")

    add("## 3. A full `ruvo` run against the stand-in service")
    add("")
    add("Both reach the stand-in through its proxy (`HTTPS_PROXY`), as the released program "
        "reaches its fixed endpoint. Trust: (A) the stand-in's CA alone: `SSL_CERT_FILE` for "
        "tervio-cli, `--cacert` for curl; (B) a hashed copy of the system CA directory with "
        "that CA added: `SSL_CERT_DIR` for tervio-cli, `--capath` for curl.")
    add("")
    add("The floor (`bench/floor.cc`) makes the same two requests with the libcurl of its form "
        "(the static program's, or the system's `libcurl.so.4` that the Debian form opens) and "
        "the program's connection options, and nothing else. `static floor --heap` is the static "
        "floor with the C library's heap set up first as the static program sets it before its "
        "first exchange (the exchanges' allocations on a transparent huge page, "
        "`src/client/heap.h`): the program's time over it is its own work alone; its × floor "
        "column is what the set-up saves. Every command of a setup ran in the same interleaved rounds; the ratios are of "
        "medians of those rounds.")
    add("")
    add("| Command | Median | × script | × floor | × `/bin/true` | hyperfine × floor | "
        "TLS handshakes | Instructions | × floor's | Peak RSS | Page faults |")
    add("|---|---|---|---|---|---|---|---|---|---|---|")
    for setup, (cmds, rows) in runs.items():
        for c in cmds:
            r = rows[c.name]
            add("| %s | %.2f ms | %.3f | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                c.name, r["ms"], r["ratio"],
                "%.2f" % r["floor_ratio"] if "floor_ratio" in r else "",
                "%.2f" % r["true_ratio"] if "true_ratio" in r else "",
                "%.2f" % r["hf_floor_ratio"] if "hf_floor_ratio" in r else "",
                r.get("handshakes", ""), mega(r["ir"]) if "ir" in r else "",
                "%.2f" % r["floor_ir_ratio"] if "floor_ir_ratio" in r else "",
                mib(r["rss"]) if "rss" in r else "", faults_text(r)))
    add("")
    cmds, rows = runs["A"]
    counted = [c for c in cmds if "syscalls" in rows[c.name]]
    names = sorted({n for c in counted for n in rows[c.name]["syscalls"]})
    add("System calls of one run of setup A (`strace -f -c`, calls of each):")
    add("")
    add("| System call | " + " | ".join(c.name for c in counted) + " |")
    add("|---|" + "---|" * len(counted))
    for n in names:
        add("| `%s` | " % n + " | ".join(
            str(rows[c.name]["syscalls"].get(n, 0)) for c in counted) + " |")
    add("| all | " + " | ".join(
        str(sum(rows[c.name]["syscalls"].values())) for c in counted) + " |")
    add("")
    for c in [c for c in runs["A"][0] if c.form is not None]:
        libs = runs["A"][1][c.name]["libs"]
        add("Shared libraries opened by a full run%s: %d (%s)." % (
            " of the static program" if c.form else "", len(libs), ", ".join(libs) or "none"))
    add("")
    add("With no trust variable (the stand-in's CA then unknown, so the handshake fails): "
        "system bundle read: %s, %s instructions; with `SSL_CERT_FILE` naming the system "
        "bundle: read: %s, %s instructions." % (
            "yes" if plain["bundle_read"] else "no", mega(plain["ir"]),
            "yes" if trust["SSL_CERT_FILE=system bundle"]["bundle_read"] else "no",
            mega(trust["SSL_CERT_FILE=system bundle"]["ir"])))
    add("")

    add("## 4. Loading large configuration files")
    add("")
    add("`config_load_bench`: reading the file and parsing it into the settings tree "
        "(`ReadFileText`, `ParseConfig`) against the library's own parse of the same file "
        "(yaml-cpp `LoadFile`, nlohmann `json::parse`), and its parse that builds nothing "
        "(an event handler that ignores every event, `json::accept`). Medians of %d runs." %
        info["load_repeats"])
    add("")
    add("| Format | Shape | Size | Ours | Library | × library | Scan only | × scan | Ours per MB |")
    add("|---|---|---|---|---|---|---|---|---|")
    for l in loads:
        mb = l["bytes"] / 2**20
        add("| %s | %s | %.1f MB | %.0f ms | %.0f ms | %.2f | %.0f ms | %.2f | %.1f ms |" % (
            l["format"].upper(), l["shape"], mb, l["ours_ms"], l["library_ms"],
            l["ours_ms"] / l["library_ms"], l["scan_ms"], l["ours_ms"] / l["scan_ms"],
            l["ours_ms"] / mb))
    add("")

    add("## Commands")
    add("")
    add("Environment of every command: `PATH=/usr/bin:/bin` and a fresh `HOME`, plus the "
        "variables shown.")
    add("")
    add("```sh")
    seen = set()
    for c in start_cmds + refused_cmds + [c for cmds, _ in runs.values() for c in cmds]:
        text = c.shell_text()
        if text not in seen:
            seen.add(text)
            add(text)
    add("```")
    add("")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def growth_ratio(loads, fmt):
    """The worst shape's time per byte at the largest size over that at the smallest."""
    worst = 0
    for shape in {l["shape"] for l in loads if l["format"] == fmt}:
        rows = sorted((l for l in loads if l["format"] == fmt and l["shape"] == shape),
                      key=lambda l: l["bytes"])
        per_byte = [l["ours_ms"] / l["bytes"] for l in rows]
        worst = max(worst, per_byte[-1] / per_byte[0])
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="release build directory")
    parser.add_argument("--static", help="the static program of the release archives, measured "
                        "beside the release build")
    parser.add_argument("--static-floor", help="the floor built with the static program's "
                        "libcurl")
    # At 40 rounds a full run's ratio to its floor swung from 1.07 to 1.13 between reports of one
    # program (the stand-in and the two cores' scheduling add milliseconds here and there); 150
    # take about a minute for each setup.
    parser.add_argument("--runs", type=int, default=150, help="timed runs of each command")
    # A start takes a few milliseconds, a full run tens: the starts get more rounds, so that their
    # medians settle as well under the same load.
    parser.add_argument("--start-runs", type=int, default=200,
                        help="timed runs of each command that makes no request")
    parser.add_argument("--warmup", type=int, default=5, help="untimed runs first")
    parser.add_argument("--quick", action="store_true", help="few runs, to check the scripts")
    parser.add_argument("--out", default=os.path.join(TOP, "bench", "RESULTS.md"))
    args = parser.parse_args()
    if args.quick:
        args.runs, args.start_runs, args.warmup = 5, 5, 1
    load_repeats = 3 if args.quick else 7

    build = os.path.abspath(args.build)
    binary = os.path.join(build, "src", "tervio-cli")
    binaries = {"": binary}
    if args.static:
        binaries["static"] = os.path.abspath(args.static)
    # The floor of each form, where it was built.
    floors = {}
    if os.path.exists(os.path.join(build, "bench", "ruvo_floor")):
        floors[""] = os.path.join(build, "bench", "ruvo_floor")
    if args.static and args.static_floor:
        floors["static"] = os.path.abspath(args.static_floor)
    for tool in ("hyperfine", "valgrind", "strace", "curl", "jq", "openssl", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing (bench/run.sh installs it)" % tool)

    info = {
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "commit": subprocess.run(["git", "-C", TOP, "rev-parse", "--short", "HEAD"],
                                 stdout=subprocess.PIPE, text=True).stdout.strip() or "unknown",
        "machine": machine_text(),
        "load_start": load_text(),
        "build": "release (`%s`), %d bytes, linked to %s" % (
            os.path.relpath(binary, TOP), os.path.getsize(binary),
            ", ".join(re.findall(r"^\s*(\S+) =>", subprocess.run(
                ["ldd", binary], stdout=subprocess.PIPE, text=True).stdout, re.M))) + (
            "; static (`%s`), %d bytes, %s" % (
                os.path.relpath(binaries["static"], TOP), os.path.getsize(binaries["static"]),
                "statically linked" if "statically linked" in subprocess.run(
                    ["file", "-L", binaries["static"]], stdout=subprocess.PIPE, text=True).stdout
                else "NOT statically linked") if "static" in binaries else ""),
        "tools": [version_of(["hyperfine", "--version"]), version_of(["valgrind", "--version"]),
                  version_of(["curl", "--version"]), version_of(["jq", "--version"]),
                  version_of(["gh", "--version"]) if shutil.which("gh") else "gh not installed"],
        "runs": args.runs, "start_runs": args.start_runs, "warmup": args.warmup, "load_repeats": load_repeats,
    }

    workdir = tempfile.mkdtemp(prefix="tervio-bench-")
    os.chdir(workdir)
    empty_home = os.path.join(workdir, "home")
    config_home = os.path.join(workdir, "home-config")
    os.makedirs(empty_home)
    os.makedirs(config_home)
    with open(os.path.join(config_home, ".cli.yaml"), "w") as f:
        f.write(SMALL_CONFIG)
    base_env = {"PATH": "/usr/bin:/bin", "HOME": empty_home}

    section_loads = info["section_loads"] = {}
    standin = StandIn(workdir)
    try:
        print("bench: start-up", flush=True)
        section_loads["1"] = load_text()
        start = measure_start(binaries, base_env, args, workdir)
        print("bench: refused run", flush=True)
        section_loads["2"] = load_text()
        refused = measure_refused(binaries, dict(base_env, HOME=config_home), args, workdir)
        system_dir = hashed_system_dir(workdir, standin.ca)
        runs = {}
        print("bench: full run (A)", flush=True)
        section_loads["3A"] = load_text()
        runs["A"] = measure_run(binaries, floors, standin, "A", {"SSL_CERT_FILE": standin.ca},
                                ["--cacert", standin.ca], base_env, args, workdir)
        print("bench: full run (B)", flush=True)
        section_loads["3B"] = load_text()
        runs["B"] = measure_run(binaries, floors, standin, "B", {"SSL_CERT_DIR": system_dir},
                                ["--capath", system_dir], base_env, args, workdir)
        trust = measure_default_trust(binary, standin, base_env, workdir)
    finally:
        standin.stop()
    print("bench: configuration loads", flush=True)
    section_loads["4"] = load_text()
    loads = measure_config_load(build, workdir, load_repeats)
    info["load_end"] = load_text()

    write_report(args.out, info, start, refused, runs, trust, loads)
    shutil.rmtree(workdir, ignore_errors=True)
    print("bench: wrote %s" % args.out)
    with open(args.out) as f:
        text = f.read()
    print(text[text.index("## Goals"):text.index("## 1.")])


if __name__ == "__main__":
    main()
