#!/usr/bin/env python3
"""Prints the sh blocks of a README as one bash script, each block in its own subshell.

    blocks.py README [DIST_DIR]

A block is left out when the line above its fence is "<!-- not run: REASON -->", or
"<!-- run with the release archives -->" and no DIST_DIR is given. Lines that start the test
command itself are left out of every block: that command is what runs them.
"""
import re, shlex, sys
text = open(sys.argv[1], encoding="utf-8").read().split("\n")
have_dist = len(sys.argv) > 2 and bool(sys.argv[2])
out, n, i = [], 0, 0
while i < len(text):
    line = text[i]
    if line.strip() == "```sh":
        above = text[i - 1] if i > 0 else ""
        skip = above.startswith("<!-- not run:") or (
            above.strip() == "<!-- run with the release archives -->" and not have_dist)
        body = []
        i += 1
        while text[i].strip() != "```":
            body.append(text[i])
            i += 1
        n += 1
        if not skip:
            body = [b for b in body if not re.match(r"\s*scripts/test\.sh\b", b)]
            out.append("echo %s" % shlex.quote("== README block %d (line %d)" % (n, i - len(body))))
            out.append("(")
            out.append("set -euo pipefail")
            out.extend(body)
            out.append(")")
    i += 1
print("\n".join(out))
