#!/usr/bin/env python3
"""The static program is laid out in the order of src/link-order.txt.

  layout_test.py PROGRAM LIST

The first functions the list names, which a start runs, must lie together: nine in ten of them
within twice their own size. A link that ignored the list scatters them over megabytes, each page
of them a page fault at every start.
"""

import subprocess
import sys

FIRST = 200


def main():
    program, order = sys.argv[1], sys.argv[2]
    with open(order) as f:
        listed = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    out = subprocess.run(["nm", "-S", "--defined-only", program], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    code = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tT":
            code.setdefault(parts[3], (int(parts[0], 16), int(parts[1], 16)))
    first = [name for name in listed if name in code][:FIRST]
    if len(first) < FIRST // 2:
        sys.exit("only %d of the list's names are functions of the program" % len(first))
    # The narrowest stretch of code that holds nine in ten of them.
    addresses = sorted(code[name][0] for name in first)
    most = len(addresses) * 9 // 10
    width = min(addresses[i + most - 1] - addresses[i] for i in range(len(addresses) - most + 1))
    span = sum(code[name][1] for name in first)
    print("nine in ten of the list's first %d functions lie within %d KiB (their size: %d KiB)"
          % (len(first), width // 1024, span // 1024))
    if width > 2 * span + 65536:
        sys.exit("they are not laid out together")


if __name__ == "__main__":
    main()
