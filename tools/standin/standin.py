#!/usr/bin/env python3
"""A local HTTPS stand-in of the Tervio service, for tests, benchmarks and trying the program.

It serves the two requests of a ruvo run on loopback with certificates from a throwaway CA that it
makes at start (with the openssl command):

  POST .../oauth/token  client-credentials grant; issues test-access-token-N for known clients
  POST .../queue/add    401 without a Bearer token it issued, 422 {"errors": [...]} naming
                        missing or empty required fields, else 200 with a JSON body

Usage: standin.py --state DIR [--certs DIR] [--client ID:SECRET]... [--h2]
                  [--stop-on-eof | --background]
       standin.py --state DIR --summary | --requests

When ready it writes DIR/ready.json and prints the same JSON line to standard output:
  {"ports": {"main": P, ...}, "ca": ".../ca.pem", "ca_dir": ".../hashed", "state": "DIR",
   "pid": PID}
where ports names every listener below, the certificates lie in a set under --certs (default
DIR/certs), and ca_dir holds the CA under its hash name.
It runs until SIGTERM or SIGINT, or, with --stop-on-eof (as the tests start it), until its
standard input reaches end of file. There, the line "idle" waits (at most 10 s) until every
connection accepted so far has ended and been recorded, then prints "idle": after its client has
exited, the records of that client's connections are complete. With --background it starts
itself as a process of its own, its output in DIR/standin.log, and returns once that one is
ready, having printed its ready line (status 1 with the log when it did not start within 30 s):
scripts/lib.sh's start_standin starts it so, and stops it by its pid.

--summary prints one line on the requests recorded in DIR and the connections they came over;
--requests prints each request, "METHOD TARGET STATUS BODY", the body of a token request (which
holds the client's secret) as "(not shown)".

Trying the program against it (the default build's endpoint, through the stand-in's proxy):
  ready=$(tools/standin/standin.py --state /tmp/standin --background)
  field() { python3 -c "import json, sys; print(json.loads(sys.argv[1])$1)" "$ready"; }
  export SSL_CERT_FILE=$(field '["ca"]')
  export HTTPS_PROXY=http://127.0.0.1:$(field '["ports"]["proxy"]')
  tervio-cli ruvo -u test-user -p test-password ...
  kill $(field '["pid"]')

Listeners (all on 127.0.0.1):
  main       HTTPS, HTTP/1.1 keep-alive; certificate for localhost, sub.localhost, 127.0.0.1, ::1,
             api.tervio.example and sub.api.tervio.example
  plain      the same service over plain HTTP (a target for redirects that leave https)
  untrusted  HTTPS with a self-signed certificate
  wronghost  HTTPS with a certificate for other.tervio.example only
  expired    HTTPS with an expired certificate
  tls11      HTTPS that speaks TLS 1.0 and 1.1 only
  proxy      an HTTP proxy for CONNECT: port 443 of any host name leads to main, any other port
             to that port on 127.0.0.1
  tlsproxy   the same proxy behind TLS (an https proxy), with main's certificate
  refused    a bound port that does not listen: connections are refused
  silent     accepts connections and never answers: a TLS handshake never gets past its start
  h2         (with --h2) nghttpd serving fixed replies over HTTP/2 with the main certificate
  h2flood    HTTPS offering HTTP/2 alone, main's certificate: each request stream gets a 200 head
             and then HTTP/2 frames without end, of the kind behaviour.json's "h2_flood" names:
               "data"         DATA frames of 16 KiB of "x" (flow control kept)
               "padded_data"  DATA frames of no data and 255 bytes of padding (flow control kept)
               "empty_data"   DATA frames of length 0
               "priority"     PRIORITY frames on the stream
               "unknown"      frames of an unknown type (0xfa), 16 KiB each
               "ping"         PING frames (their acknowledgements are read and dropped)
             until the client resets the stream or leaves; with "h2_flood_head": false in
             behaviour.json the frames come without the head before them

Every event is appended to DIR/records.jsonl as one JSON object:
  {"event": "handshake", "listener", "conn", "version", "alpn", "sni"}
  {"event": "handshake_failed", "listener", "conn", "error"}
  {"event": "request", "listener", "conn", "method", "target", "version", "head", "headers",
   "body", "status"}
  {"event": "connect", "listener": "proxy", "conn", "method", "target", "head", "headers",
   "status"}
  {"event": "h2_stream", "listener": "h2flood", "conn", "method", "target": "stream N",
   "status": 200}   (method: GET or POST when the request's first header field says so, else ?)
"head" is the request head as received (without the blank line), "body" the request body; both
map bytes to the code points 0-255. A request is recorded before its reply is sent.

Behaviour is read from DIR/behaviour.json at each request (absent: the plain service):
  {"clients": {"ID": "SECRET"},           replaces the clients given on the command line
   "tokens": {"ID": "TOKEN"},              the token issued to that client instead of
                                           test-access-token-N
   "rules": [{"path": "/api/v1/oauth/token", "method": "POST", "times": 1, "reply": {...}}],
   "proxy": {"refuse": true} or {"auth": "USER:PASS"} or {"route": "NAME"}
            or {"delay_ms": N},
   "h2_flood": "ping"}                     what h2flood sends after its heads (default "data")
"route" sends the proxy's port-443 tunnels to that listener instead of main (for the faults of
untrusted, wronghost, expired, tls11, silent and refused with a client whose endpoint is fixed); a
tunnel whose target cannot be reached is answered with 502; "delay_ms" waits before answering a
CONNECT. A reset of the target's connection reaches
the client as a reset, not as an end of file.
The first rule whose "path" (exact, query ignored), optional "method" and remaining "times"
(unlimited when absent) fit the request gives the reply instead of the service:
  {"status": 200, "reason": "OK", "headers": [["Content-Type", "application/json"]], "body": "",
   "gzip": false,          compress the body and send Content-Encoding: gzip
   "delay_ms": 0,          wait before the head and again between the two halves of the body
   "cut_after": N,         send the full Content-Length, then N body bytes and close cleanly
   "reset_after": N,       send N body bytes, wait 0.5 s, reset the connection (-1: reset
                           at once, before the head)
   "close": false,         close the connection after the reply
   "endless": false,       a chunked body that never ends: 64 KiB chunks until the client leaves
   "gzip_zeros": N,        a chunked gzip body that expands to N zero bytes (a few KiB per MiB)
   "endless_trailers": false,   a chunked body of one byte, then trailer lines without end
   "endless_extension": false,  a chunk size line whose extension never ends
   "endless_empty_gzip": false, a chunked gzip body of empty deflate blocks without end
   "json_values": N,       the gzipped body {"errors":[1,1,...]} with N ones
   "error_text": N,        the gzipped body {"errors":["xx...x"]}, one error text of N letters
   "long_name": N,         the body's object with a member whose name is N letters, gzipped
   "long_number": N}       the body's object with a member "id" of N digits, gzipped
"{port:NAME}" in a header value or body becomes the port of that listener. A reply with a body
gets Content-Length unless it sets one itself.
"""

import argparse
import base64
import fcntl
import gzip
import json
import os
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import warnings
import zlib

PRODUCTION_HOST = "api.tervio.example"
SERVER_NAMES = ["localhost", "sub.localhost", "IP:127.0.0.1", "IP:::1", PRODUCTION_HOST,
                "sub." + PRODUCTION_HOST]
REQUIRED_FIELDS = ["git_branch_target", "git_clone_url", "git_host", "git_project",
                   "git_tervio_token", "git_tervio_user", "operation", "vcs_provider"]
MAX_HEAD = 64 * 1024


# Certificates ------------------------------------------------------------------------------------

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def san_text(names):
    return ",".join(n if n.startswith("IP:") else "DNS:" + n for n in names)


def make_certificates(cert_root):
    """Returns a function from a file name to its path in the newest certificate set under
    `cert_root`, made first when there is none less than a day old. Sets are valid for three
    days and never changed once made, so stand-ins share them and a running test keeps its CA."""
    os.makedirs(cert_root, exist_ok=True)
    with open(os.path.join(cert_root, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        sets = sorted(d for d in os.listdir(cert_root) if d.startswith("set-"))
        newest = os.path.join(cert_root, sets[-1]) if sets else None
        try:
            fresh = time.time() - os.path.getmtime(os.path.join(newest, "ca.pem")) < 24 * 3600
        except (OSError, TypeError):
            fresh = False
        if not fresh:
            newest = os.path.join(cert_root, "set-%d" % int(time.time()))
            os.makedirs(newest, exist_ok=True)
            make_certificate_set(lambda name: os.path.join(newest, name))
    return lambda name: os.path.join(newest, name)


def make_certificate_set(path):
    """The throwaway CA, its leaves for the listeners and a self-signed certificate."""
    key_args = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *key_args, "-keyout", path("ca.key"), "-out", path("ca.tmp"),
            "-days", "3", "-subj", "/CN=Tervio stand-in test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def leaf(name, names, days):
        with open(path(name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n" % san_text(names))
        openssl("req", "-new", *key_args, "-keyout", path(name + ".key"),
                "-out", path(name + ".csr"), "-subj", "/CN=" + names[0])
        openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.tmp"),
                "-CAkey", path("ca.key"), "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                "-days", str(days), "-extfile", path(name + ".ext"), "-out", path(name + ".pem"))

    leaf("server", SERVER_NAMES, 3)
    leaf("wronghost", ["other.tervio.example"], 3)
    leaf("expired", SERVER_NAMES, -1)  # its end lies a day before its start: expired
    openssl("req", "-x509", *key_args, "-keyout", path("untrusted.key"),
            "-out", path("untrusted.pem"), "-days", "3", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=" + san_text(SERVER_NAMES))
    # The CA also as a hashed directory, the layout that SSL_CERT_DIR names.
    hashed = path("hashed")
    os.makedirs(hashed, exist_ok=True)
    name = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", path("ca.tmp")],
                          check=True, capture_output=True, text=True).stdout.strip()
    for old in os.listdir(hashed):
        os.remove(os.path.join(hashed, old))
    shutil.copyfile(path("ca.tmp"), os.path.join(hashed, name + ".0"))
    os.replace(path("ca.tmp"), path("ca.pem"))  # last, so a complete set is recognised


# Recording and behaviour -------------------------------------------------------------------------

class State:
    def __init__(self, state_dir, clients):
        self.dir = state_dir
        self.clients = clients
        self.lock = threading.Lock()
        self.connections = 0
        self.issued = set()
        self.runs = 0
        self.rule_uses = {}
        self.ports = {}
        self.handlers = []
        self.records = open(os.path.join(state_dir, "records.jsonl"), "a", encoding="utf-8")

    def start_handler(self, handle, raw):
        thread = threading.Thread(target=handle, args=(raw,), daemon=True)
        with self.lock:  # started under the lock, so a thread in the list has always started
            thread.start()
            self.handlers = [t for t in self.handlers if t.is_alive()] + [thread]

    def wait_idle(self, seconds):
        deadline = time.monotonic() + seconds
        with self.lock:
            handlers = list(self.handlers)
        for thread in handlers:
            thread.join(max(0, deadline - time.monotonic()))

    def new_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def record(self, entry):
        with self.lock:
            self.records.write(json.dumps(entry) + "\n")
            self.records.flush()

    def behaviour(self):
        try:
            with open(os.path.join(self.dir, "behaviour.json"), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def expand(self, text):
        for name, port in self.ports.items():
            text = text.replace("{port:%s}" % name, str(port))
        return text

    def take_rule(self, behaviour, method, path):
        for index, rule in enumerate(behaviour.get("rules", [])):
            if rule.get("path") != path or rule.get("method", method) != method:
                continue
            key = json.dumps(rule, sort_keys=True) + str(index)
            with self.lock:
                used = self.rule_uses.get(key, 0)
                if "times" in rule and used >= rule["times"]:
                    continue
                self.rule_uses[key] = used + 1
            return rule["reply"]
        return None


# The service -------------------------------------------------------------------------------------

def json_reply(status, value):
    return {"status": status, "headers": [["Content-Type", "application/json"]],
            "body": json.dumps(value)}


def header_value(headers, name):
    for key, value in headers:
        if key.lower() == name.lower():
            return value
    return None


def service_reply(state, behaviour, method, path, headers, body):
    form = dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))
    if path.endswith("/oauth/token"):
        if method != "POST":
            return json_reply(405, {"error": "method_not_allowed"})
        if form.get("grant_type") != "client_credentials":
            return json_reply(400, {"error": "unsupported_grant_type"})
        clients = behaviour.get("clients", state.clients)
        client_id = form.get("client_id")
        if client_id not in clients or clients[client_id] != form.get("client_secret"):
            return json_reply(401, {"error": "invalid_client"})
        with state.lock:
            token = behaviour.get("tokens", {}).get(client_id) or \
                "test-access-token-%d" % (len(state.issued) + 1)
            state.issued.add(token)
        return json_reply(200, {"access_token": token, "token_type": "Bearer", "expires_in": 3600})
    if path.endswith("/queue/add"):
        if method != "POST":
            return json_reply(405, {"errors": ["method not allowed"]})
        authorization = header_value(headers, "Authorization") or ""
        with state.lock:
            known = authorization.startswith("Bearer ") and authorization[7:] in state.issued
        if not known:
            return json_reply(401, {"error": "invalid_token"})
        missing = [f for f in REQUIRED_FIELDS if not form.get(f)]
        if missing:
            return json_reply(422, {"errors": ["%s is required" % f for f in missing]})
        with state.lock:
            state.runs += 1
            run = state.runs
        return json_reply(200, {"queued": True, "run": run})
    return json_reply(404, {"errors": ["no such endpoint"]})


# Connections -------------------------------------------------------------------------------------

class Stream:
    """A socket with a receive buffer: heads up to a blank line, bodies by length."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            return False
        self.buffer += data
        return True

    def read_head(self):
        while b"\r\n\r\n" not in self.buffer:
            if len(self.buffer) > MAX_HEAD or not self.fill():
                return None
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        return head

    def read_exact(self, size):
        while len(self.buffer) < size:
            if not self.fill():
                raise ConnectionError("body cut short")
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def read_line(self):
        while b"\r\n" not in self.buffer:
            if not self.fill():
                raise ConnectionError("chunk cut short")
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def read_chunked(self):
        body = b""
        while True:
            size = int(self.read_line().split(b";")[0], 16)
            if size == 0:
                while self.read_line():  # trailers up to the blank line
                    pass
                return body
            body += self.read_exact(size)
            self.read_line()


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    method, target, version = (parts + ["", "", ""])[:3]
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    return method, target, version, headers


def reset(sock):
    """Closes with a TCP reset: no close_notify, no FIN."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def close_cleanly(sock):
    if isinstance(sock, ssl.SSLSocket):
        try:
            sock.settimeout(2)
            sock = sock.unwrap()
        except (OSError, ValueError):
            pass
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def send_streamed(state, sock, reply):
    """Sends the endless or gzip_zeros body of `reply` in chunks; returns whether the connection
    stays open."""
    headers = [[k, state.expand(v)] for k, v in reply.get("headers", [])]
    headers.append(["Transfer-Encoding", "chunked"])
    if "gzip_zeros" in reply or reply.get("endless_empty_gzip"):
        headers.append(["Content-Encoding", "gzip"])
    head = "HTTP/1.1 %d %s\r\n" % (reply.get("status", 200), reply.get("reason", "Reply"))
    head += "".join("%s: %s\r\n" % (k, v) for k, v in headers) + "\r\n"

    def chunk(data):
        if data:
            sock.sendall(b"%x\r\n" % len(data) + data + b"\r\n")

    try:
        sock.sendall(head.encode("latin-1"))
        if reply.get("endless"):
            block = b"x" * 65536
            while True:
                chunk(block)
        if reply.get("endless_trailers"):
            sock.sendall(b"1\r\nx\r\n0\r\n")
            block = b"X-Trailer: " + b"t" * 100 + b"\r\n"
            block *= 65536 // len(block)
            while True:
                sock.sendall(block)
        if reply.get("endless_extension"):
            sock.sendall(b"1;ext=")
            block = b"e" * 65536
            while True:
                sock.sendall(block)
        if reply.get("endless_empty_gzip"):
            compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
            chunk(compressor.compress(b"") + compressor.flush(zlib.Z_SYNC_FLUSH))
            # After a flush the stream is at a byte boundary, where an empty stored block is
            # these five bytes; zlib makes no more of them without new input.
            block = b"\x00\x00\x00\xff\xff" * 13107
            while True:
                chunk(block)
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        zeros = bytes(1 << 20)
        left = reply["gzip_zeros"]
        while left > 0:
            chunk(compressor.compress(zeros[:min(left, len(zeros))]))
            left -= len(zeros)
        chunk(compressor.flush())
        sock.sendall(b"0\r\n\r\n")
        return True
    except OSError:
        return False


def send_reply(state, sock, reply):
    """Sends `reply`; returns whether the connection stays open."""
    if any(reply.get(mode) for mode in ("endless", "endless_trailers", "endless_extension",
                                        "endless_empty_gzip")) or "gzip_zeros" in reply:
        return send_streamed(state, sock, reply)
    body = state.expand(reply.get("body", "")).encode("utf-8")
    if "json_values" in reply:
        body = b'{"errors":[' + b"1," * (reply["json_values"] - 1) + b"1]}"
    if "error_text" in reply:
        body = b'{"errors":["' + b"x" * reply["error_text"] + b'"]}'
    if "long_name" in reply:
        body = body[:-1] + b',"' + b"n" * reply["long_name"] + b'":1}'
        reply = dict(reply, gzip=True)
    if "long_number" in reply:
        body = body[:-1] + b',"id":' + b"1" * reply["long_number"] + b"}"
        reply = dict(reply, gzip=True)
    headers = [[k, state.expand(v)] for k, v in reply.get("headers", [])]
    if reply.get("gzip") or "json_values" in reply or "error_text" in reply:
        body = gzip.compress(body)
        headers.append(["Content-Encoding", "gzip"])
    if header_value(headers, "Content-Length") is None:
        headers.append(["Content-Length", str(len(body))])
    status = reply.get("status", 200)
    head = "HTTP/1.1 %d %s\r\n" % (status, reply.get("reason", "Reply"))
    head += "".join("%s: %s\r\n" % (k, v) for k, v in headers) + "\r\n"
    delay = reply.get("delay_ms", 0) / 1000.0
    if reply.get("reset_after") == -1:
        reset(sock)
        return False
    time.sleep(delay)
    sock.sendall(head.encode("latin-1"))
    if "cut_after" in reply:
        sock.sendall(body[:reply["cut_after"]])
        close_cleanly(sock)
        return False
    if "reset_after" in reply:
        sock.sendall(body[:reply["reset_after"]])
        # A reset may discard what the peer has not read yet: give it time to take the head.
        time.sleep(0.5)
        reset(sock)
        return False
    half = len(body) // 2
    sock.sendall(body[:half])
    time.sleep(delay)
    sock.sendall(body[half:])
    if reply.get("close"):
        close_cleanly(sock)
        return False
    return True


def serve_http(state, listener, conn, sock):
    stream = Stream(sock)
    try:
        while True:
            head = stream.read_head()
            if head is None:
                break
            method, target, version, headers = parse_head(head)
            if (header_value(headers, "Transfer-Encoding") or "").lower() == "chunked":
                body = stream.read_chunked()
            else:
                body = stream.read_exact(int(header_value(headers, "Content-Length") or 0))
            path = target.split("?")[0]
            behaviour = state.behaviour()
            reply = state.take_rule(behaviour, method, path)
            if reply is None:
                reply = service_reply(state, behaviour, method, path, headers, body)
            state.record({"event": "request", "listener": listener, "conn": conn,
                          "method": method, "target": target, "version": version,
                          "head": head.decode("latin-1"), "headers": headers,
                          "body": body.decode("latin-1"), "status": reply.get("status", 200)})
            if not send_reply(state, sock, reply):
                return
    except (OSError, ValueError, ConnectionError):
        pass
    close_cleanly(sock)


tls_local = threading.local()


def server_context(cert_path, legacy=False, alpn=("http/1.1",)):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path + ".pem", cert_path + ".key")
    context.set_alpn_protocols(list(alpn))
    if legacy:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
    else:
        context.minimum_version = ssl.TLSVersion.TLSv1_2

    def note_name(_sock, name, _context):
        tls_local.sni = name

    context.sni_callback = note_name
    return context


def handle_tls(state, listener, context, raw, serve=None):
    """Completes the TLS handshake and records it, then serves the connection: HTTP by default,
    or `serve(state, conn, sock)`."""
    conn = state.new_connection()
    tls_local.sni = None
    raw.settimeout(60)
    try:
        sock = context.wrap_socket(raw, server_side=True)
    except (OSError, ValueError) as error:
        state.record({"event": "handshake_failed", "listener": listener, "conn": conn,
                      "error": str(error)})
        raw.close()
        return
    sock.settimeout(None)
    state.record({"event": "handshake", "listener": listener, "conn": conn,
                  "version": sock.version(), "alpn": sock.selected_alpn_protocol(),
                  "sni": tls_local.sni})
    if serve is None:
        serve_http(state, listener, conn, sock)
    else:
        serve(state, conn, sock)


def handle_plain(state, listener, raw):
    serve_http(state, listener, state.new_connection(), raw)


def handle_silent(state, raw):
    """Takes whatever comes and answers nothing, until the client closes."""
    state.new_connection()
    try:
        while raw.recv(65536):
            pass
    except OSError:
        pass
    raw.close()


def pump(source, sink):
    """Copies until end of file. A reset of the source becomes a reset of the sink: its reading
    side is shut (which wakes the other direction's pump without sending anything) and closing it
    later sends the reset."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except ConnectionResetError:
        try:
            sink.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sink.shutdown(socket.SHUT_RD)
        except OSError:
            pass
        return
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(tls, plain):
    """Copies both ways between a TLS socket, which one thread alone may use, and a plain one
    until either ends."""
    try:
        while True:
            readable = [tls] if tls.pending() else select.select([tls, plain], [], [])[0]
            for source, sink in ((tls, plain), (plain, tls)):
                if source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    sink.sendall(data)
    except OSError:
        pass


def handle_tls_proxy(state, context, raw):
    raw.settimeout(60)
    try:
        sock = context.wrap_socket(raw, server_side=True)
    except (OSError, ValueError) as error:
        state.record({"event": "handshake_failed", "listener": "tlsproxy",
                      "conn": state.new_connection(), "error": str(error)})
        raw.close()
        return
    sock.settimeout(None)
    handle_proxy(state, sock)


def handle_proxy(state, raw):
    conn = state.new_connection()
    stream = Stream(raw)
    try:
        head = stream.read_head()
        if head is None:
            raw.close()
            return
        method, target, _, headers = parse_head(head)
        config = state.behaviour().get("proxy", {})
        status, extra, upstream = 200, "", None
        if method != "CONNECT":
            status = 405
        elif config.get("refuse"):
            status = 403
        elif "auth" in config:
            wanted = "Basic " + base64.b64encode(config["auth"].encode()).decode()
            if header_value(headers, "Proxy-Authorization") != wanted:
                status, extra = 407, 'Proxy-Authenticate: Basic realm="stand-in"\r\n'
        if status == 200:
            port = int(target.rpartition(":")[2])
            if port == 443:
                port = state.ports[config.get("route", "main")]
            try:
                upstream = socket.create_connection(("127.0.0.1", port))
                upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                status = 502
        state.record({"event": "connect", "listener": "proxy", "conn": conn, "method": method,
                      "target": target, "head": head.decode("latin-1"), "headers": headers,
                      "status": status})
        time.sleep(config.get("delay_ms", 0) / 1000.0)
        if status != 200:
            raw.sendall(("HTTP/1.1 %d Refused\r\n%sContent-Length: 0\r\n\r\n" % (status, extra))
                        .encode())
            close_cleanly(raw)
            return
        raw.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if stream.buffer:
            upstream.sendall(stream.buffer)
        if isinstance(raw, ssl.SSLSocket):
            relay(raw, upstream)
            upstream.close()
            raw.close()
            return
        back = threading.Thread(target=pump, args=(upstream, raw), daemon=True)
        back.start()
        pump(raw, upstream)
        back.join()
        upstream.close()
    except (OSError, ValueError):
        pass
    raw.close()


def accept_loop(state, listening, handle):
    while True:
        try:
            raw, _ = listening.accept()
        except OSError:
            return
        # A reply goes out in several writes (head, then the body in halves): without this, each
        # write after the first waits for the peer's delayed acknowledgement, some 40 ms.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        state.start_handler(handle, raw)


def listen():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(128)
    return sock


# HTTP/2 ------------------------------------------------------------------------------------------

def start_nghttpd(state_dir, cert):
    docs = os.path.join(state_dir, "h2")
    for path, body in [("api/v1/oauth/token",
                        {"access_token": "test-h2-token", "token_type": "Bearer",
                         "expires_in": 3600}),
                       ("api/v1/queue/add", {"queued": True})]:
        os.makedirs(os.path.dirname(os.path.join(docs, path)), exist_ok=True)
        with open(os.path.join(docs, path), "w") as f:
            json.dump(body, f)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    process = subprocess.Popen(["nghttpd", "-a", "127.0.0.1", str(port), cert + ".key",
                                cert + ".pem", "-d", docs],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and process.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process, port
        except OSError:
            time.sleep(0.02)
    process.kill()
    raise RuntimeError("nghttpd did not start")


# HTTP/2 frame floods -----------------------------------------------------------------------------

H2_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
H2_DATA, H2_HEADERS, H2_PRIORITY, H2_RST_STREAM, H2_SETTINGS = 0, 1, 2, 3, 4
H2_PING, H2_GOAWAY, H2_WINDOW_UPDATE = 6, 7, 8
H2_END_HEADERS, H2_PADDED, H2_ACK = 0x4, 0x8, 0x1


def h2_frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + \
        struct.pack(">I", stream) + payload


# Each flood as (the frame it repeats, whether it is flow-controlled), for stream S.
H2_FLOODS = {
    "data": lambda s: (h2_frame(H2_DATA, 0, s, b"x" * 16384), 16384),
    "padded_data": lambda s: (h2_frame(H2_DATA, H2_PADDED, s, b"\xff" + bytes(255)), 256),
    "empty_data": lambda s: (h2_frame(H2_DATA, 0, s), 0),
    "priority": lambda s: (h2_frame(H2_PRIORITY, 0, s, b"\0\0\0\0\x0f"), 0),
    "unknown": lambda s: (h2_frame(0xfa, 0, s, b"u" * 16384), 0),
    "ping": lambda s: (h2_frame(H2_PING, 0, 0, b"pingpong"), 0),
}


class H2Peer:
    """The client's side of an HTTP/2 connection as the flood sees it: its frames, read as they
    come and kept until taken, and the flow-control windows it grants."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.frames = []  # (type, flags, stream, payload), oldest first
        self.windows = {0: 65535}
        self.initial = 65535

    def read(self, wait):
        """Takes what has arrived (waiting up to a second for something when `wait`); returns
        False once the client has left."""
        self.sock.setblocking(False)
        try:
            if wait:
                select.select([self.sock], [], [], 1)
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return False
                self.buffer += data
        except (ssl.SSLWantReadError, BlockingIOError):
            pass
        finally:
            self.sock.setblocking(True)
        while len(self.buffer) >= 9:
            length = int.from_bytes(self.buffer[:3], "big")
            if len(self.buffer) < 9 + length:
                break
            kind, flags = self.buffer[3], self.buffer[4]
            stream = int.from_bytes(self.buffer[5:9], "big") & 0x7fffffff
            payload = self.buffer[9:9 + length]
            self.buffer = self.buffer[9 + length:]
            if kind == H2_SETTINGS and not flags & H2_ACK:
                for at in range(0, len(payload) - 5, 6):
                    key, value = struct.unpack(">HI", payload[at:at + 6])
                    if key == 4:  # SETTINGS_INITIAL_WINDOW_SIZE
                        self.initial = value
                self.sock.sendall(h2_frame(H2_SETTINGS, H2_ACK, 0))
            elif kind == H2_WINDOW_UPDATE:
                increment = int.from_bytes(payload[:4], "big") & 0x7fffffff
                self.windows[stream] = self.window(stream) + increment
            elif kind in (H2_HEADERS, H2_RST_STREAM, H2_GOAWAY):
                self.frames.append((kind, flags, stream, payload))
        return True

    def window(self, stream):
        return self.windows.get(stream, self.initial)

    def take_end(self, stream):
        """Whether the client has reset `stream` or is going away; drops frames up to that."""
        for at, (kind, _, on, _) in enumerate(self.frames):
            if kind in (H2_RST_STREAM, H2_GOAWAY) and on in (stream, 0):
                del self.frames[:at + 1]
                return True
        return False


def serve_h2_flood(state, conn, sock):
    peer = H2Peer(sock)
    try:
        sock.sendall(h2_frame(H2_SETTINGS, 0, 0))
        while len(peer.buffer) < len(H2_PREFACE):
            if not peer.read(True):
                return
        peer.buffer = peer.buffer[len(H2_PREFACE):]
        while True:
            if not peer.frames and not peer.read(True):
                return
            if not peer.frames:
                continue
            kind, _, stream, payload = peer.frames.pop(0)
            if kind != H2_HEADERS:
                continue
            method = {0x82: "GET", 0x83: "POST"}.get(payload[0] if payload else 0, "?")
            state.record({"event": "h2_stream", "listener": "h2flood", "conn": conn,
                          "method": method, "target": "stream %d" % stream, "status": 200})
            behaviour = state.behaviour()
            if behaviour.get("h2_flood_head", True):
                sock.sendall(h2_frame(H2_HEADERS, H2_END_HEADERS, stream, b"\x88"))
            mode = behaviour.get("h2_flood", "data")
            if not flood_h2(peer, stream, *H2_FLOODS[mode](stream)):
                return
    except (OSError, ValueError):
        pass
    finally:
        close_cleanly(sock)


def flood_h2(peer, stream, frame, flow):
    """Sends `frame` until the client resets `stream` (True) or leaves (False), never past the
    windows it grants for `flow` bytes a frame."""
    batch = frame * max(1, 65536 // len(frame))
    while True:
        room = min(peer.window(0), peer.window(stream))
        if flow and room < flow * (len(batch) // len(frame)):
            batch = frame
        wait = flow and room < flow
        if not peer.read(wait):
            return False
        if peer.take_end(stream):
            return True
        if wait:
            continue
        peer.sock.sendall(batch)
        if flow:
            sent = flow * (len(batch) // len(frame))
            peer.windows[0] = peer.window(0) - sent
            peer.windows[stream] = peer.window(stream) - sent


# Start and stop ----------------------------------------------------------------------------------

def start_in_background(args, state_dir):
    """Starts the stand-in with `args` as a process of its own, prints its ready line once it is
    ready, and returns; exits with status 1 and its log when it did not start within 30 s."""
    os.makedirs(state_dir, exist_ok=True)
    log_path = os.path.join(state_dir, "standin.log")
    with open(log_path, "wb") as log:
        process = subprocess.Popen([sys.executable, os.path.abspath(__file__)] + args,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                   start_new_session=True)
    line = b""
    if select.select([process.stdout], [], [], 30)[0]:
        line = process.stdout.readline()
    if not line.startswith(b"{"):
        process.kill()
        process.wait()
        with open(log_path, encoding="utf-8", errors="replace") as log:
            sys.exit("the stand-in did not start:\n" + log.read())
    sys.stdout.write(line.decode())


def report(state_dir, summary):
    """Prints the requests recorded in `state_dir`: one line on them all, or one each."""
    requests, connections = [], set()
    try:
        with open(os.path.join(state_dir, "records.jsonl"), encoding="utf-8") as records:
            for line in records:
                event = json.loads(line)
                if event["event"] == "request":
                    requests.append(event)
                    connections.add(event["conn"])
    except FileNotFoundError:
        pass
    if summary:
        print("Stand-in received %d request(s) over %d connection(s): %s" % (
            len(requests), len(connections),
            ", ".join("%s %s -> %d" % (r["method"], r["target"], r["status"])
                      for r in requests) or "none"))
        return
    for r in requests:
        body = "(not shown)" if r["target"].endswith("/oauth/token") else r["body"]
        print(r["method"], r["target"], r["status"], body)


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in of the Tervio service")
    parser.add_argument("--state", required=True, help="directory for certificates and records")
    parser.add_argument("--certs", help="certificate directory (default: STATE/certs)")
    parser.add_argument("--client", action="append", default=[], metavar="ID:SECRET",
                        help="client credentials to accept (default test-user:test-password)")
    parser.add_argument("--h2", action="store_true", help="also start nghttpd for HTTP/2")
    parser.add_argument("--stop-on-eof", action="store_true",
                        help="stop when standard input reaches end of file")
    parser.add_argument("--background", action="store_true",
                        help="start in the background and return once ready")
    parser.add_argument("--summary", action="store_true",
                        help="print one line on the recorded requests and exit")
    parser.add_argument("--requests", action="store_true",
                        help="print each recorded request and exit")
    args = parser.parse_args()
    if args.summary or args.requests:
        report(args.state, args.summary)
        return
    if args.background:
        start_in_background([a for a in sys.argv[1:] if a != "--background"], args.state)
        return

    os.makedirs(args.state, exist_ok=True)
    cert = make_certificates(args.certs or os.path.join(args.state, "certs"))
    clients = dict(c.split(":", 1) for c in args.client) or {"test-user": "test-password"}
    state = State(args.state, clients)

    handlers = {
        "main": lambda raw: handle_tls(state, "main", contexts["main"], raw),
        "plain": lambda raw: handle_plain(state, "plain", raw),
        "untrusted": lambda raw: handle_tls(state, "untrusted", contexts["untrusted"], raw),
        "wronghost": lambda raw: handle_tls(state, "wronghost", contexts["wronghost"], raw),
        "expired": lambda raw: handle_tls(state, "expired", contexts["expired"], raw),
        "tls11": lambda raw: handle_tls(state, "tls11", contexts["tls11"], raw),
        "proxy": lambda raw: handle_proxy(state, raw),
        "tlsproxy": lambda raw: handle_tls_proxy(state, contexts["main"], raw),
        "silent": lambda raw: handle_silent(state, raw),
        "h2flood": lambda raw: handle_tls(state, "h2flood", contexts["h2flood"], raw,
                                            serve_h2_flood),
    }
    contexts = {
        "main": server_context(cert("server")),
        "untrusted": server_context(cert("untrusted")),
        "wronghost": server_context(cert("wronghost")),
        "expired": server_context(cert("expired")),
        "tls11": server_context(cert("server"), legacy=True),
        "h2flood": server_context(cert("server"), alpn=["h2"]),
    }
    sockets = {}
    for name, handle in handlers.items():
        sockets[name] = listen()
        state.ports[name] = sockets[name].getsockname()[1]
        threading.Thread(target=accept_loop, args=(state, sockets[name], handle),
                         daemon=True).start()
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))  # bound, never listening
    state.ports["refused"] = refused.getsockname()[1]

    nghttpd = None
    if args.h2:
        nghttpd, state.ports["h2"] = start_nghttpd(args.state, cert("server"))

    def stop(*_):
        if nghttpd is not None:
            nghttpd.terminate()
            nghttpd.wait()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    ready = json.dumps({"ports": state.ports, "ca": cert("ca.pem"), "ca_dir": cert("hashed"),
                        "state": args.state, "pid": os.getpid()})
    with open(os.path.join(args.state, "ready.json.new"), "w") as f:
        f.write(ready + "\n")
    os.replace(os.path.join(args.state, "ready.json.new"), os.path.join(args.state, "ready.json"))
    print(ready, flush=True)
    if args.stop_on_eof:
        for line in sys.stdin.buffer:
            if line.strip() == b"idle":
                state.wait_idle(10)
                print("idle", flush=True)
        stop()
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
