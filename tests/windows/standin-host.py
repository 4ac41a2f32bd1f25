#!/usr/bin/env python3
"""Starts stand-ins of the service (tools/standin/standin.py) for the Windows build's tests, which
run under wine and cannot start a program of the host themselves.

  standin-host.py start ROOT --standin SCRIPT --certs DIR
  standin-host.py stop ROOT

`start` makes sure one host runs for ROOT: it stops an earlier one, starts a new one in the
background and returns once it accepts connections, having written ROOT/host.json:
{"port": P, "pid": N, "cmdline": "..."}. `stop` ends the host recorded there. A host that has nothing to do for
IDLE_SECONDS ends by itself, so one left behind by an interrupted run goes away.

The host listens on a loopback port. Each connection gets a stand-in of its own: the connection
first sends one JSON line of options, {"h2": false, "own_ca": false}; the stand-in then runs
(--stop-on-eof) with the connection as its standard input and output, so the test reads its ready
line and stops it by closing its side, exactly as with a stand-in it started itself. The stand-in's
state directory is made under ROOT/states and removed after it ends; it uses the certificate set
under --certs, or with own_ca a CA of its own. What the stand-ins write on standard error goes to
ROOT/host.log.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

IDLE_SECONDS = 60 * 60


def own_cmdline():
    with open("/proc/self/cmdline", "rb") as f:
        return f.read().decode("latin-1")


def stop(root):
    record_path = os.path.join(root, "host.json")
    try:
        with open(record_path) as f:
            record = json.load(f)
        pid, cmdline = record["pid"], record["cmdline"]
    except (OSError, ValueError, KeyError, TypeError):
        return
    try:
        # Only while that process is still the host it recorded: a pid can be reused.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if f.read().decode("latin-1") == cmdline:
                os.kill(pid, signal.SIGTERM)
    except OSError:
        pass
    os.remove(record_path)


def read_options(conn):
    """The first line of the connection as options; None when it is not a valid request."""
    line = b""
    while not line.endswith(b"\n") and len(line) < 4096:
        data = conn.recv(1)
        if not data:
            return None
        line += data
    try:
        options = json.loads(line)
    except ValueError:
        return None
    if not isinstance(options, dict) or set(options) - {"h2", "own_ca"}:
        return None
    if not all(isinstance(value, bool) for value in options.values()):
        return None
    return options


class Host:
    def __init__(self, root, standin, certs, log):
        self.root, self.standin, self.certs, self.log = root, standin, certs, log
        self.lock = threading.Lock()
        self.running = 0
        self.last_activity = time.monotonic()

    def serve(self, conn):
        with conn:
            conn.settimeout(30)
            options = read_options(conn)
            if options is None:
                return
            conn.settimeout(None)
            state = tempfile.mkdtemp(prefix="standin-", dir=os.path.join(self.root, "states"))
            args = [sys.executable, self.standin, "--state", state, "--stop-on-eof"]
            if not options.get("own_ca"):
                args += ["--certs", self.certs]
            if options.get("h2"):
                args.append("--h2")
            with self.lock:
                self.running += 1
            try:
                subprocess.run(args, stdin=conn.fileno(), stdout=conn.fileno(), stderr=self.log,
                               check=False)
            finally:
                shutil.rmtree(state, ignore_errors=True)
                with self.lock:
                    self.running -= 1
                    self.last_activity = time.monotonic()

    def idle(self):
        with self.lock:
            return self.running == 0 and time.monotonic() - self.last_activity > IDLE_SECONDS


def start(root, standin, certs):
    stop(root)
    os.makedirs(os.path.join(root, "states"), exist_ok=True)
    listening = socket.socket()
    listening.bind(("127.0.0.1", 0))
    listening.listen(64)
    ready_read, ready_write = os.pipe()
    if os.fork() > 0:
        # The caller returns once the host has written its file.
        os.close(ready_write)
        listening.close()
        ok = os.read(ready_read, 1) == b"1"
        print("stand-in host %s" % ("started" if ok else "did not start"))
        return 0 if ok else 1

    os.close(ready_read)
    os.setsid()
    # Nothing of the caller stays open: CTest waits for the setup test's output to close.
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    log = open(os.path.join(root, "host.log"), "wb")
    host = Host(root, standin, certs, log)
    record = {"port": listening.getsockname()[1], "pid": os.getpid(), "cmdline": own_cmdline()}
    with open(os.path.join(root, "host.json.new"), "w") as f:
        json.dump(record, f)
    os.replace(os.path.join(root, "host.json.new"), os.path.join(root, "host.json"))
    os.write(ready_write, b"1")
    os.close(ready_write)

    listening.settimeout(60)
    while not host.idle():
        try:
            conn, _ = listening.accept()
        except socket.timeout:
            continue
        with host.lock:
            host.last_activity = time.monotonic()
        threading.Thread(target=host.serve, args=(conn,), daemon=True).start()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="Starts stand-ins for tests that run under wine")
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("root")
    parser.add_argument("--standin", help="tools/standin/standin.py")
    parser.add_argument("--certs", help="the shared certificate directory")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if args.action == "stop":
        stop(root)
        print("stand-in host stopped")
        return 0
    if not args.standin or not args.certs:
        parser.error("start needs --standin and --certs")
    os.makedirs(root, exist_ok=True)
    return start(root, os.path.abspath(args.standin), os.path.abspath(args.certs))


if __name__ == "__main__":
    sys.exit(main())
