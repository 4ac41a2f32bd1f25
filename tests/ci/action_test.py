#!/usr/bin/env python3
"""The GitHub Action (action.yml) run by the harness of composite.py against a release folder
served on 127.0.0.1 and the local stand-in of the service:

    action_test.py PROGRAM

PROGRAM is the static x86-64 program, packed as the release's archive. The action's checkout is
a copy of action.yml and the installer, with a released.sha256 that lists the test release.
Cases: settings from inputs and from env; a cache miss (downloaded, then saved) and a hit (no
download); hostile inputs that must arrive verbatim and run nothing; a missing secret; bad
version, timeout and base URL; a stalled service ended at timeout-seconds with status 124.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import composite
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
VERSION = "9.8.7"
SETTINGS = ["user", "pass", "verbose", "operation_version", "platform_version",
            "composer_update_constraints", "composer_config", "vcs_provider", "git_auto_merge",
            "git_host", "git_namespace", "git_project", "git_branch_target", "git_clone_url",
            "git_tervio_user", "git_tervio_token"]
PASS, TOKEN = "s3cret-pass-4e1b", "git-token-77aa"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print("FAIL: %s%s" % (name, ("\n    " + detail.replace("\n", "\n    ")) if detail else ""))


class Fixture:
    def __init__(self, program):
        self.work = tempfile.mkdtemp()
        # The release folder and its server.
        os.makedirs(os.path.join(self.work, "server"))
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "serve.py"), os.path.join(self.work, "release"),
             os.path.join(self.work, "server")], stdin=subprocess.PIPE)
        port = self.wait(os.path.join(self.work, "server", "port"))
        self.base = "http://127.0.0.1:%s" % open(port).read()
        subprocess.run([sys.executable, os.path.join(HERE, "release_folder.py"),
                        os.path.join(self.work, "release"), VERSION, self.base,
                        "--linux-x86_64", program], check=True)
        # The action's checkout: its files, and the table of the releases it knows.
        self.action = os.path.join(self.work, "action")
        os.makedirs(os.path.join(self.action, "scripts", "release"))
        shutil.copy(os.path.join(TOP, "action.yml"), self.action)
        shutil.copy(os.path.join(TOP, "scripts", "release", "install.sh"),
                    os.path.join(self.action, "scripts", "release"))
        with open(os.path.join(self.work, "release", "SHA256SUMS")) as f:
            lines = [line for line in f if ".tar.gz" in line or ".zip" in line]
        with open(os.path.join(self.action, "scripts", "release", "released.sha256"), "w") as f:
            f.write("%064d  tervio-cli-0.9.0-linux-x86_64.tar.gz\n" % 0 + "".join(lines))
        # The stand-in, reached through its proxy under the program's built-in address.
        self.state = os.path.join(self.work, "standin")
        self.standin = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tools", "standin", "standin.py"), "--state",
             self.state, "--client", "ci-bot:" + PASS, "--stop-on-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        # Its one line on standard output, once it is ready.
        ready = json.loads(self.standin.stdout.readline() or "null")
        if not ready:
            raise SystemExit("the stand-in did not start")
        self.env = {"PATH": os.environ["PATH"], "HOME": os.path.join(self.work, "home"),
                    "SSL_CERT_FILE": ready["ca"],
                    "HTTPS_PROXY": "http://127.0.0.1:%d" % ready["ports"]["proxy"]}
        os.makedirs(self.env["HOME"])
        self.cache = os.path.join(self.work, "cache")
        os.makedirs(self.cache)
        self.runs = 0

    @staticmethod
    def wait(path):
        for _ in range(300):
            if os.path.exists(path):
                return path
            time.sleep(0.1)
        raise SystemExit("not ready: " + path)

    def run(self, inputs, env=None, hit=False):
        """Runs the action in a fresh workspace and runner temp; returns (result, workspace)."""
        self.runs += 1
        root = os.path.join(self.work, "run%d" % self.runs)
        workspace, temp = os.path.join(root, "workspace"), os.path.join(root, "temp")
        os.makedirs(workspace)
        os.makedirs(temp)
        open(os.path.join(self.state, "records.jsonl"), "a").close()
        self.mark = os.path.getsize(os.path.join(self.state, "records.jsonl"))
        self.cache_stub = composite.Cache(self.cache, hit)
        result = composite.run_action(self.action, inputs, dict(self.env, **(env or {})),
                                      workspace, temp, self.cache_stub)
        return result, workspace

    def queued(self):
        """The form of the queue request of the last run, or None."""
        self.standin.stdin.write(b"idle\n")
        self.standin.stdin.flush()
        time.sleep(0.3)
        with open(os.path.join(self.state, "records.jsonl"), encoding="utf-8") as f:
            f.seek(self.mark)
            records = [json.loads(line) for line in f if line.strip()]
        for record in records:
            if record.get("event") == "request" and record["target"].endswith("/queue/add"):
                body = record["body"].encode("latin-1").decode("utf-8")
                return {k: v[0] for k, v in urllib.parse.parse_qs(body,
                                                                   keep_blank_values=True).items()}
        return None

    def downloads(self):
        path = os.path.join(self.work, "server", "requests")
        return open(path).read().split() if os.path.exists(path) else []

    def close(self):
        for process in (self.server, self.standin):
            process.stdin.close()
            process.wait(timeout=20)
        shutil.rmtree(self.work)


def describe(result):
    return "status %d\n--- stdout\n%s--- stderr\n%s" % (result.status, result.stdout,
                                                      result.stderr)


def main():
    fixture = Fixture(os.path.realpath(sys.argv[1]))
    try:
        cases(fixture)
    finally:
        fixture.close()
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("ok: action.yml, run by the harness")


def cases(fixture):
    # The action's inputs: the settings, and the three of the action itself.
    with open(os.path.join(TOP, "action.yml")) as f:
        action = yaml.safe_load(f)
    check("inputs are the settings and version, base-url, timeout-seconds",
          sorted(action["inputs"]) == sorted(SETTINGS + ["version", "base-url",
                                                        "timeout-seconds"]),
          str(sorted(action["inputs"])))
    run_env = action["runs"]["steps"][-1]["env"]
    for setting in SETTINGS:
        name = "TERVIO_" + setting.upper()
        check("input %s reaches %s" % (setting, name), run_env.get(name) ==
              "${{ inputs.%s || env.%s }}" % (setting, name), str(run_env.get(name)))

    settings = {"user": "ci-bot", "pass": PASS, "vcs_provider": "gitlab",
                "git_auto_merge": "false", "git_branch_target": "main",
                "git_clone_url": "https://git.example/shop/storefront.git",
                "git_tervio_user": "deploy-bot", "git_tervio_token": TOKEN,
                "platform_version": "8.2", "operation_version": "1.2.0",
                "composer_update_constraints": "true"}
    sent = {"grant_type": "client_credentials", "client_id": "ci-bot", "operation": "RUVO",
            "operation_version": "1.2.0", "platform_version": "8.2",
            "composer_update_constraints": "1", "composer_config": "", "vcs_provider": "gitlab",
            "git_auto_merge": "false", "git_host": "https://git.example",
            "git_namespace": "shop", "git_project": "storefront", "git_branch_target": "main",
            "git_clone_url": "https://git.example/shop/storefront.git",
            "git_tervio_user": "deploy-bot", "git_tervio_token": TOKEN}
    archive = "/tervio-cli-%s-linux-x86_64.tar.gz" % VERSION

    # A cache miss: downloaded, checked, installed, run; the archive saved under its key.
    result, _ = fixture.run(dict(settings, version=VERSION, **{"base-url": fixture.base}))
    check("miss: status 0", result.status == 0, describe(result))
    check("miss: the run was queued", "Tervio Quillo trigger requested." in result.stderr,
          describe(result))
    check("miss: the settings arrived", fixture.queued() == sent, str(fixture.queued()))
    check("miss: downloaded once", fixture.downloads() == [archive], str(fixture.downloads()))
    check("miss: saved under version, OS and architecture",
          fixture.cache_stub.saved == ["tervio-cli-%s-Linux-X64" % VERSION],
          str(fixture.cache_stub.saved))
    check("miss: the folder joined GITHUB_PATH", len(result.path) == 1 and os.access(
        os.path.join(result.path[0], "tervio-cli"), os.X_OK), str(result.path))
    check("no secret in the output", PASS not in result.stdout + result.stderr and
          TOKEN not in result.stdout + result.stderr)

    # A hit: the saved archive, checked, and nothing downloaded (the mirror does not answer).
    result, _ = fixture.run(dict(settings, version=VERSION,
                                 **{"base-url": "http://127.0.0.1:9/gone"}), hit=True)
    check("hit: status 0", result.status == 0, describe(result))
    check("hit: nothing downloaded", fixture.downloads() == [archive], str(fixture.downloads()))
    check("hit: the settings arrived", fixture.queued() == sent)

    # The settings from env (the job's or the step's), the version the newest of the table.
    env = {"TERVIO_" + k.upper(): v for k, v in settings.items()}
    result, _ = fixture.run({"base-url": fixture.base}, env=env, hit=True)
    check("env: status 0", result.status == 0, describe(result))
    check("env: the settings arrived", fixture.queued() == sent, str(fixture.queued()))
    check("env: the newest version of the table",
          result.outputs["where"]["outputs"]["version"] == VERSION, str(result.outputs["where"]))
    check("an input beats env", "git_branch_target" in sent and fixture.run(
        dict(git_branch_target="release", **{"base-url": fixture.base}), env=env,
        hit=True)[0].status == 0 and fixture.queued()["git_branch_target"] == "release")

    # Hostile inputs arrive as typed and run nothing.
    hostile = {"git_branch_target": "$(touch pwned)", "git_tervio_user": '"; id',
               "composer_config": "first line\nsecond line; touch pwned",
               "git_project": "${{ inputs.pass }}", "operation_version": "`touch pwned`"}
    result, workspace = fixture.run(dict(settings, **hostile, **{"base-url": fixture.base}),
                                    hit=True)
    form = fixture.queued() or {}
    check("hostile: status 0", result.status == 0, describe(result))
    for name, value in hostile.items():
        check("hostile: %s arrived verbatim" % name, form.get(name) == value,
              repr(form.get(name)))
    check("hostile: nothing ran", not os.path.exists(os.path.join(workspace, "pwned")) and
          "uid=" not in result.stdout + result.stderr)

    # A missing secret: the program's own refusal.
    result, _ = fixture.run(dict(settings, **{"pass": "", "base-url": fixture.base}), hit=True)
    check("no password: status 1", result.status == 1, describe(result))
    check("no password: the program's required-flag entry",
          'Error: required flag(s) "pass" not set\n' in result.stderr, describe(result))

    # Bad settings of the action: one line each, nothing run.
    for name, inputs, line in [
            ("a version with a command", {"version": "1.0;touch pwned"},
             "::error::version must be a tervio-cli release such as 1.0.1\n"),
            ("a version with a newline", {"version": "1.0\nbin=/tmp"},
             "::error::version must be a tervio-cli release such as 1.0.1\n"),
            ("a timeout with a command", {"timeout-seconds": "5; touch pwned"},
             "::error::timeout-seconds must be a whole number of seconds\n"),
            ("a base URL with a command", {"base-url": fixture.base + "/$(touch pwned)"},
             "install: TERVIO_INSTALL_BASE_URL may hold only letters, digits and . _ ~ : / @ "
             "% + = , -\n"),
            ("an unknown version", {"version": "1.2.3", "base-url": fixture.base},
             "install: no SHA-256 for tervio-cli-1.2.3-linux-x86_64.tar.gz in the checksums "
             "this installer trusts: release 1.2.3 has no archive for linux-x86_64, or is not "
             "known to it\n")]:
        result, workspace = fixture.run(dict(settings, **inputs))
        check(name + ": status 1 and one line", result.status == 1 and
              result.stdout + result.stderr == line, describe(result))
        check(name + ": nothing ran", not os.path.exists(os.path.join(workspace, "pwned")))

    table = os.path.join(fixture.action, "scripts", "release", "released.sha256")
    kept = open(table).read()
    open(table, "w").close()
    result, _ = fixture.run(dict(settings))
    check("no version and an empty table: one line", result.status == 1 and result.stdout ==
          "::error::no version given, and this action's checkout lists no release\n",
          describe(result))
    with open(table, "w") as f:
        f.write(kept)

    # The README's step, as written, its secrets from the secrets context; the archive cached.
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        block = re.search(r"\*\*GitHub Actions\*\*.*?```yaml\n(.*?)```", f.read(), re.S).group(1)
    step = yaml.safe_load(block)[0]
    secrets = {"secrets": {"TERVIO_PASS": PASS, "TERVIO_GIT_TOKEN": TOKEN}}
    inputs = {k: composite.evaluate(str(v), secrets) for k, v in step["with"].items()}
    result, _ = fixture.run(inputs, hit=True)
    check("the README's step: status 0", result.status == 0, describe(result))
    check("the README's step: queued", (fixture.queued() or {}).get("git_clone_url") ==
          step["with"]["git_clone_url"])

    # A service that never answers: ended at timeout-seconds with timeout's status.
    with open(os.path.join(fixture.state, "behaviour.json"), "w") as f:
        json.dump({"rules": [{"path": "/api/v1/queue/add", "reply": {"delay_ms": 60000}}]}, f)
    started = time.time()
    result, _ = fixture.run(dict(settings, **{"base-url": fixture.base, "timeout-seconds": "2"}),
                            hit=True)
    took = time.time() - started
    check("stalled: status 124", result.status == 124, describe(result))
    check("stalled: ended near timeout-seconds", took < 30, "%.1f s" % took)
    os.remove(os.path.join(fixture.state, "behaviour.json"))


if __name__ == "__main__":
    main()
