#!/usr/bin/env python3
"""Prints one line on what the stand-in received: its requests and over how many connections.

    standin-summary.py RECORDS    (the stand-in's records.jsonl; a missing file means none)
"""
import json, sys
requests, connections = [], set()
try:
    with open(sys.argv[1], encoding="utf-8") as records:
        for line in records:
            event = json.loads(line)
            if event["event"] == "request":
                requests.append("%s %s -> %d" % (event["method"], event["target"], event["status"]))
                connections.add(event["conn"])
except FileNotFoundError:
    pass
print("Stand-in received %d request(s) over %d connection(s): %s" %
      (len(requests), len(connections), ", ".join(requests) or "none"))
