"""Runs the steps of a composite action.yml in order, as the GitHub runner does, on this machine:

    run_action(action_dir, inputs, env, workspace, runner_temp, cache) -> Result

- inputs: the `with:` of the calling step (defaults filled from action.yml; an unknown name is
  an error, as the runner warns); env: the environment the calling step gives the action (the
  job's variables and the step's `env:`), also its `env` context.
- A `run:` step runs as `bash --noprofile --norc -eo pipefail FILE` (the runner's `shell: bash`)
  in the workspace, with the environment, the step's `env:` evaluated, GITHUB_ACTION_PATH,
  GITHUB_OUTPUT, GITHUB_ENV, GITHUB_PATH, GITHUB_WORKSPACE, RUNNER_TEMP, RUNNER_OS and
  RUNNER_ARCH; folders added to GITHUB_PATH come first in PATH for later steps, GITHUB_ENV lines
  join their environment, GITHUB_OUTPUT lines become steps.ID.outputs (NAME=VALUE and the
  NAME<<DELIMITER form). A failing step ends the action with its status.
- A `uses: actions/cache@...` step is a stub: with cache.hit, the folder stored under the key is
  restored to the path (cache-hit true); otherwise nothing is restored, and after the last step
  the path is stored under the key, as the action's post step saves it.
- `${{ }}` is evaluated for the subset the action uses: inputs.X, env.X, steps.ID.outputs.X,
  runner.os, runner.arch, github.action_path, 'literals' and `||`. A `${{` in a `run:` text is
  refused: an expression there would be spliced into the script.
"""

import os
import re
import shutil
import subprocess
import tempfile

import yaml

EXPRESSION = re.compile(r"\$\{\{(.*?)\}\}", re.S)


class ActionError(Exception):
    pass


class Cache:
    """The stub of actions/cache: a folder of saved paths, one a key; hit says whether to use it."""

    def __init__(self, folder, hit):
        self.folder, self.hit = folder, hit
        self.saved = []


class Result:
    def __init__(self):
        self.status = 0
        self.outputs = {}  # step id -> {"outputs": {name: value}}, the steps context
        self.path = []  # folders added to GITHUB_PATH
        self.log = []  # (step, stdout, stderr, status)

    @property
    def stdout(self):
        return "".join(entry[1] for entry in self.log)

    @property
    def stderr(self):
        return "".join(entry[2] for entry in self.log)


def evaluate(text, context):
    """Replaces every ${{ }} of text with its value: the subset described above."""

    def value(expr):
        expr = expr.strip()
        for operand in expr.split("||"):
            operand = operand.strip()
            if re.fullmatch(r"'[^']*'", operand):
                result = operand[1:-1]
            elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_-]*(\.[A-Za-z_][A-Za-z0-9_-]*)+", operand):
                result = context
                for word in operand.split("."):
                    result = result.get(word, "") if isinstance(result, dict) else ""
            else:
                raise ActionError("expression outside the harness's subset: " + expr)
            if result:
                return result
        return ""

    return EXPRESSION.sub(lambda m: str(value(m.group(1))), text)


def read_file_commands(path):
    """NAME=VALUE lines, and NAME<<DELIMITER ... DELIMITER blocks, of a GITHUB_OUTPUT/ENV file."""
    values = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if "<<" in line and ("=" not in line or line.index("<<") < line.index("=")):
            name, delimiter = line.split("<<", 1)
            end = lines.index(delimiter, i + 1)
            values[name] = "\n".join(lines[i + 1:end])
            i = end + 1
            continue
        if "=" in line:
            name, val = line.split("=", 1)
            values[name] = val
        elif line:
            raise ActionError("a line of a runner file that is no command: %r" % line)
        i += 1
    open(path, "w").close()
    return values


def run_action(action_dir, inputs, env, workspace, runner_temp, cache, runner_os="Linux",
               runner_arch="X64", timeout=120):
    with open(os.path.join(action_dir, "action.yml"), encoding="utf-8") as f:
        action = yaml.safe_load(f)
    if action["runs"]["using"] != "composite":
        raise ActionError("not a composite action")
    declared = action.get("inputs", {})
    unknown = set(inputs) - set(declared)
    if unknown:
        raise ActionError("inputs the action does not declare: %s" % sorted(unknown))
    given = {name: str(inputs.get(name, (spec or {}).get("default", "")))
             for name, spec in declared.items()}

    result = Result()
    files = tempfile.mkdtemp(dir=runner_temp, prefix="runner-files-")
    runner_files = {name: os.path.join(files, name.lower())
                    for name in ("GITHUB_OUTPUT", "GITHUB_ENV", "GITHUB_PATH")}
    for path in runner_files.values():
        open(path, "w").close()
    environment = dict(env)
    context = {"inputs": given, "env": environment, "steps": result.outputs,
               "runner": {"os": runner_os, "arch": runner_arch},
               "github": {"action_path": action_dir}}
    pending_saves = []

    for number, step in enumerate(action["runs"]["steps"]):
        step_id = step.get("id", "step%d" % number)
        if "if" in step:
            raise ActionError("the harness has no `if:`")
        if "uses" in step:
            if not step["uses"].startswith("actions/cache@"):
                raise ActionError("the harness stubs only actions/cache: " + step["uses"])
            with_ = {k: evaluate(str(v), context) for k, v in step.get("with", {}).items()}
            stored = os.path.join(cache.folder, with_["key"])
            hit = cache.hit and os.path.isdir(stored)
            if hit:
                shutil.rmtree(with_["path"], ignore_errors=True)
                shutil.copytree(stored, with_["path"])
            else:
                pending_saves.append((with_["path"], stored))
            result.outputs[step_id] = {"outputs": {"cache-hit": "true" if hit else "false"}}
            continue
        if step.get("shell") != "bash":
            raise ActionError("a run step without shell: bash")
        if "${{" in step["run"]:
            raise ActionError("step %s writes an expression into its script" % step_id)
        step_env = dict(environment)
        step_env.update({k: evaluate(str(v), context) for k, v in step.get("env", {}).items()})
        step_env.update(runner_files)
        step_env.update(GITHUB_ACTION_PATH=action_dir, GITHUB_WORKSPACE=workspace,
                        RUNNER_TEMP=runner_temp, RUNNER_OS=runner_os, RUNNER_ARCH=runner_arch)
        step_env["PATH"] = os.pathsep.join(list(reversed(result.path)) + [environment["PATH"]])
        script = os.path.join(files, "%s.sh" % step_id)
        with open(script, "w", encoding="utf-8") as f:
            f.write(step["run"])
        try:
            done = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", script],
                                  cwd=workspace, env=step_env, capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise ActionError("step %s did not end within %d s" % (step_id, timeout))
        result.log.append((step_id, done.stdout, done.stderr, done.returncode))
        result.outputs[step_id] = {"outputs": read_file_commands(runner_files["GITHUB_OUTPUT"])}
        environment.update(read_file_commands(runner_files["GITHUB_ENV"]))
        with open(runner_files["GITHUB_PATH"], encoding="utf-8") as f:
            result.path += [line for line in f.read().split("\n") if line]
        open(runner_files["GITHUB_PATH"], "w").close()
        if done.returncode != 0:
            result.status = done.returncode
            return result
    # The post step of actions/cache: a missed key is saved once the job has succeeded.
    for path, stored in pending_saves:
        if os.path.isdir(path) and not os.path.exists(stored):
            shutil.copytree(path, stored)
            cache.saved.append(os.path.basename(stored))
    return result
