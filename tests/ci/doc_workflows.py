#!/usr/bin/env python3
"""Writes the GitHub workflows the documentation shows as workflow files of a repository:

    doc_workflows.py OUT

OUT/readme.yml holds the README's step in a job of its own, OUT/doc.yml the workflow of
doc/github.md, each with an `on:` so that a validator takes it as a whole workflow.
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = sys.argv[1]
with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
    step = re.search(r"\*\*GitHub Actions\*\*.*?```yaml\n(.*?)```", f.read(), re.S).group(1)
with open(os.path.join(out, "readme.yml"), "w") as f:
    f.write("on: push\njobs:\n  ruvo:\n    runs-on: ubuntu-latest\n    steps:\n" +
            "".join("      " + line + "\n" for line in step.splitlines()))
with open(os.path.join(TOP, "doc", "github.md"), encoding="utf-8") as f:
    workflow = re.search(r"```yaml\n(jobs:.*?)```", f.read(), re.S).group(1)
with open(os.path.join(out, "doc.yml"), "w") as f:
    f.write("on: push\n" + workflow)
