#!/usr/bin/env python3
"""The RPC server of a running tavrind over raw sockets, http.client, curl
and openssl s_client: keep-alive and closing, the refusals before and after
the credentials (a 401 without the body being read), JSON-RPC errors, hostile input each followed by a working
call, the time limits, loopback-only listening, the refusal to start without
a password, TLS, the command-line client mode, the stop command, and the
listener's pause after a failed accept."""

import http.server
import json
import os
import resource
import socket
import subprocess
import threading
import time

from tavrind_node import RPC_PASSWORD, RPC_USER, Tavrind, check, parse_args

BUILDDIR = parse_args().builddir
# Under 20 characters, so a wrong guess is slowed down.
SHORT_PASSWORD = "short-pw-0123"
HELP_BODY = b'{"method":"help","params":["stop"],"id":7}'


class Raw:
    """One TCP connection speaking HTTP by hand."""

    def __init__(self, port, timeout=60.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def response(self):
        """(status, headers with lower-case names, body); EOFError when the
        server closes first."""
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(self.buffer) < length:
            self._fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return status, headers, body

    def closed(self, timeout):
        """Whether the server closes within the time; bytes it sends are
        dropped."""
        self.sock.settimeout(timeout)
        try:
            while self.sock.recv(65536):
                pass
            return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


def request(body=HELP_BODY, auth=None, version="1.1", method="POST", uri="/", extra=""):
    head = "%s %s HTTP/%s\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" % (method, uri, version)
    if auth:
        head += "Authorization: %s\r\n" % auth
    if body is not None:
        head += "Content-Length: %d\r\n" % len(body)
    return (head + extra + "\r\n").encode() + (body or b"")


def expect_working(node, what):
    status, reply, _ = node.call("help", ["stop"])
    check(status == 200 and reply["result"].startswith("stop"), "no working call after %s: %s %s" % (what, status, reply))


def test_plain_server():
    node = Tavrind(BUILDDIR, "rpc", password=SHORT_PASSWORD, extra_args=["-rpcthreads=8"])
    auth = node.auth_header()
    try:
        node.start()

        # Three calls on one connection, then one that asks to close.
        raw = Raw(node.rpcport)
        for _ in range(3):
            raw.send(request(auth=auth))
            status, headers, body = raw.response()
            check(status == 200 and headers.get("connection") == "keep-alive", "keep-alive: %s %s" % (status, headers))
            check(json.loads(body)["id"] == 7, "reply id %r" % body)
        raw.send(request(auth=auth, extra="Connection: close\r\n"))
        status, headers, _ = raw.response()
        check(status == 200 and headers.get("connection") == "close", "close asked: %s %s" % (status, headers))
        check(raw.closed(5), "the connection stays open after Connection: close")

        # http.client keeps its one connection over several calls.
        conn = node.connection()
        sockets = set()
        for _ in range(3):
            status, reply, _ = node.call("help", ["stop"], conn=conn)
            sockets.add(id(conn.sock))
            check(status == 200, "http.client call: %s" % status)
        check(len(sockets) == 1, "http.client reconnected")
        conn.close()

        # curl reuses one connection for two calls.
        userpass = "%s:%s" % (RPC_USER, SHORT_PASSWORD)
        curl = subprocess.run(["curl", "-sv", "--user", userpass, "--data-binary", HELP_BODY.decode(),
                               "http://127.0.0.1:%d/" % node.rpcport, "--next", "--user", userpass,
                               "--data-binary", HELP_BODY.decode(), "http://127.0.0.1:%d/" % node.rpcport],
                              capture_output=True, text=True, timeout=30)
        check(curl.returncode == 0 and curl.stdout.count('"id":7') == 2, "curl: %s %r" % (curl.returncode, curl.stdout))
        check("Re-using existing connection" in curl.stderr or "Reusing existing connection" in curl.stderr,
              "curl opened a second connection: %s" % curl.stderr[-600:])

        # HTTP/1.0 closes after its reply.
        raw = Raw(node.rpcport)
        raw.send(request(auth=auth, version="1.0"))
        status, headers, _ = raw.response()
        check(status == 200 and headers.get("connection") == "close", "HTTP/1.0: %s %s" % (status, headers))
        check(raw.closed(5), "HTTP/1.0 connection stays open")

        def one(data, read=True):
            r = Raw(node.rpcport)
            r.send(data)
            try:
                return r.response() if read else None
            finally:
                r.close()

        # Refusals before the credentials: a wrong path, then none at all.
        log_before = len(node.log())
        check(one(request(uri="/x"))[0] == 404, "/x is not 404")
        status, _, body = one(request())
        check(status == 401 and b"401" in body and b"<HTML>" in body.upper(), "no credentials: %s %r" % (status, body))
        check("incorrect password" not in node.log()[log_before:], "a request without credentials was logged")

        # The credentials are judged from the headers alone: a request without
        # them, or with wrong ones, that announces a 32 MiB body it never sends
        # gets its 401 without the server waiting for (or holding) the body.
        for credentials in (None, node.auth_header(password="wrong")):
            r = Raw(node.rpcport)
            r.send(b"POST / HTTP/1.1\r\n" + (b"Authorization: %s\r\n" % credentials.encode() if credentials else b"") +
                   b"Content-Length: 33554432\r\n\r\n")
            try:
                status, _, _ = r.response()
            except EOFError:
                status = None
            check(status == 401, "32 MiB announced with credentials %r: %s" % (credentials, status))
            r.close()

        # A wrong password is logged and answered late.
        start = time.time()
        status, _, _ = one(request(auth=node.auth_header(password="wrong")))
        elapsed = time.time() - start
        check(status == 401 and elapsed >= 0.25, "wrong password: %s after %.3f s" % (status, elapsed))
        node.wait_for_log(r"ThreadRPCServer incorrect password attempt from 127\.0\.0\.1")

        # JSON-RPC errors.
        status, _, body = one(request(method="GET", body=None, auth=auth))
        check(status == 500 and json.loads(body)["error"]["code"] == -32700, "GET without body: %s %r" % (status, body))
        status, _, body = one(request(body=b"5", auth=auth))
        check(status == 500 and json.loads(body)["error"]["message"] == "Top-level object parse error",
              "body 5: %s %r" % (status, body))
        status, _, body = one(request(body=b'[{"method":"help","params":[],"id":1},"x"]', auth=auth))
        batch = json.loads(body)
        check(status == 200 and len(batch) == 2 and batch[0]["error"] is None, "batch: %s %r" % (status, body))
        check(batch[1]["error"]["code"] == -32600 and batch[1]["id"] is None, "batch's bad element: %r" % batch[1])
        status, _, body = one(request(body=b'{"method":"nosuchmethod","params":[],"id":"abc"}', auth=auth))
        reply = json.loads(body)
        check(status == 404 and reply["error"]["code"] == -32601 and reply["id"] == "abc", "unknown method: %r" % body)

        # Hostile input, each followed by a working call.
        one(request(auth=node.auth_header(password="wrong")))
        expect_working(node, "bad credentials")
        status, _, _ = one(request(body=b'{"method":', auth=auth))
        check(status == 500, "bad JSON answered %s" % status)
        expect_working(node, "bad JSON")
        try:
            status, _, body = one(request(body=b"[" * 100000, auth=auth))
            check(status == 500, "deep nesting answered %s" % status)
        except (EOFError, ConnectionResetError):
            pass
        expect_working(node, "100,000-deep nesting")
        r = Raw(node.rpcport)
        r.send(b"POST / HTTP/1.1\r\nAuthorization: %s\r\nContent-Length: 33554433\r\n\r\n{}" % auth.encode())
        check(r.closed(15), "a refused length keeps the connection")
        r.close()
        expect_working(node, "Content-Length 33,554,433")
        r = Raw(node.rpcport)
        big = request(body=b" " * (40 << 20), auth=auth)
        sender = threading.Thread(target=lambda: _send_quietly(r, big))
        sender.start()
        check(r.closed(30), "a 40 MiB body keeps the connection")
        sender.join()
        r.close()
        expect_working(node, "a 40 MiB body")
        r = Raw(node.rpcport)
        sender = threading.Thread(target=lambda: _send_quietly(r, b"POST / HTTP/1.1\r\nX-Long: " + b"a" * (1 << 20)
                                                                    + b"\r\n\r\n"))
        sender.start()
        check(r.closed(15), "a 1 MiB header line keeps the connection")
        sender.join()
        r.close()
        expect_working(node, "a 1 MiB header line")

        # A client that trickles a byte a second and one idling after its
        # reply: both are closed near the 30 s limit; others are served.
        loris, idle = Raw(node.rpcport), Raw(node.rpcport)
        idle.send(request(auth=auth))
        idle.response()
        start = time.time()
        results = {}

        def trickle():
            data = request(auth=auth)
            try:
                for b in data:
                    loris.sock.send(bytes([b]))
                    time.sleep(1)
            except OSError:
                results["loris"] = time.time() - start
        threads = [threading.Thread(target=trickle),
                   threading.Thread(target=lambda: results.setdefault("idle", idle.closed(45) and time.time() - start))]
        for t in threads:
            t.start()
        expect_working(node, "a slow and an idle connection")
        for t in threads:
            t.join(60)
        for name in ("loris", "idle"):
            check(name in results and 25 <= results[name] <= 40, "%s connection closed after %s s" %
                  (name, results.get(name)))
        loris.close()
        idle.close()

        # Only the loopback addresses listen.
        listening = listening_addresses(node.rpcport)
        check(listening and listening <= {"0100007F", "00000000000000000000000001000000"},
              "listening on %s" % listening)

        # The command-line client.
        code, out, err = node.client("help")
        check(code == 0 and "stop" in out, "client help: %s %r %r" % (code, out, err))
        code, out, err = node.client("nosuchmethod")
        check(code == 255 and err.startswith('error: {"code":-32601,"message":"Method not found"}'),
              "client unknown method: %s %r" % (code, err))
        fresh = os.path.join(node.root, "fresh")
        os.makedirs(fresh)
        code, _, err = node.run(args=[node.binary, "-datadir=" + fresh, "-testnet", "-rpcport=%d" % node.rpcport, "help"])
        check(code == 87 and "You must set rpcpassword=<password> in the configuration file:" in err,
              "client without credentials: %s %r" % (code, err))

        # stop answers, then the node ends cleanly.
        status, reply, _ = node.call("stop")
        check(status == 200 and reply["result"] == "Tavrin server stopping", "stop: %s %r" % (status, reply))
        code = node.wait()
        check(code == 0, "tavrind ended with %s after stop: %s" % (code, node.stderr()))
    finally:
        node.cleanup()


def _send_quietly(raw, data):
    try:
        raw.send(data)
    except OSError:
        pass


def listening_addresses(port):
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    address, _, hexport = fields[1].partition(":")
                    if fields[3] == "0A" and int(hexport, 16) == port:
                        found.add(address)
        except FileNotFoundError:
            pass
    return found


def process_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_accept_pause():
    """With the descriptors used up, a failed accept must not spin a worker:
    the node's CPU time stays low while clients wait in the backlog. The node
    is killed afterwards. The sanitizers' own memory probes need
    descriptors too and misreport, so this check needs a build without them."""
    with open(os.path.join(BUILDDIR, "CMakeCache.txt")) as f:
        if "TAVRIN_SANITIZE:BOOL=ON" in f.read():
            return "skipped: the sanitizers need descriptors themselves"
    node = Tavrind(BUILDDIR, "accept")
    try:
        node.start()
        pid = node.process.pid
        hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)[1]
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (len(os.listdir("/proc/%d/fd" % pid)), hard))
        waiting = [socket.create_connection(("127.0.0.1", node.rpcport), timeout=5) for _ in range(3)]
        # A measurement, not a wait for an event: the accepts fail from the
        # first connection on; a worker spinning on them would burn nearly
        # all of the two seconds watched, four times the bound below.
        time.sleep(0.5)
        cpu_before = process_cpu_seconds(pid)
        time.sleep(2)
        cpu = process_cpu_seconds(pid) - cpu_before
        check(node.process.poll() is None, "tavrind ended while accepts failed: %s" % node.stderr())
        check(cpu < 0.5, "the node used %.2f s of CPU in 2 s while accepts failed" % cpu)
        for s in waiting:
            s.close()
    finally:
        node.cleanup()


def test_refusal_without_password():
    for name, lines in (("nopw", []), ("samepw", ["rpcuser=same", "rpcpassword=same"])):
        node = Tavrind(BUILDDIR, name, conf_lines=lines, credentials=False)
        try:
            code, _, err = node.run()
            check(code == 1, "%s: exit code %s" % (name, code))
            text = err[err.index("Error: ") + len("Error: "):]
            lines_out = text.split("\n")
            check(lines_out[0] == "To use tavrind, you must set a rpcpassword in the configuration file:",
                  "%s: %r" % (name, text[:200]))
            check(len(text.rstrip("\n").split("\n")) == 17, "%s: %d lines" % (name, len(text.rstrip("\n").split("\n"))))
            password = lines_out[4][len("rpcpassword="):]
            check(lines_out[4].startswith("rpcpassword=") and 0 < len(password) <= 44 and
                  set(password) <= set("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"),
                  "%s: suggested %r" % (name, lines_out[4]))
            check(password not in node.log(), "%s: the suggested password is in debug.log" % name)
        finally:
            node.cleanup()


def make_certificate(directory):
    """A CA and a 2048-bit server certificate for the name localhost only."""
    def openssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, cwd=directory, timeout=60)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Tavrin test CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.pem", "-out", "server.csr",
            "-subj", "/CN=localhost")
    with open(os.path.join(directory, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.cert", "-days", "2", "-extfile", "ext.cnf")


def test_tls():
    node = Tavrind(BUILDDIR, "tls", extra_args=["-rpcssl"])
    try:
        os.makedirs(node.netdir)
        make_certificate(node.netdir)
        ca = os.path.join(node.netdir, "ca.pem")
        node.start()
        curl = subprocess.run(["curl", "-s", "--cacert", ca, "--resolve", "localhost:%d:127.0.0.1" % node.rpcport,
                               "--user", "%s:%s" % (RPC_USER, RPC_PASSWORD), "--data-binary",
                               HELP_BODY.decode(), "https://localhost:%d/" % node.rpcport],
                              capture_output=True, text=True, timeout=30)
        check(curl.returncode == 0 and '"id":7' in curl.stdout, "curl over TLS: %s %r" % (curl.returncode, curl.stdout))

        s_client = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % node.rpcport, "-CAfile", ca,
                                   "-servername", "localhost", "-verify_hostname", "localhost", "-verify_return_error",
                                   "-quiet", "-ign_eof"],
                                  input=request(auth=node.auth_header(), extra="Connection: close\r\n"),
                                  capture_output=True, timeout=30)
        check(b"HTTP/1.1 200" in s_client.stdout and b'"id":7' in s_client.stdout,
              "openssl s_client: %s %r %r" % (s_client.returncode, s_client.stdout[-200:], s_client.stderr[-300:]))

        raw = Raw(node.rpcport)
        raw.send(request(auth=node.auth_header()))
        check(raw.closed(10) and b"HTTP" not in raw.buffer, "plain HTTP to the TLS port was answered")
        raw.close()

        node.env_extra["SSL_CERT_FILE"] = ca
        log_before = len(node.log())
        code, _, err = node.client("help", extra=["-rpcssl", "-rpcconnect=127.0.0.1"])
        check(code == 87 and err.startswith("error: "), "client with a wrong host name: %s %r" % (code, err))
        check("incorrect password" not in node.log()[log_before:], "the client sent credentials to a wrong host")
        code, out, err = node.client("help", extra=["-rpcssl", "-rpcconnect=localhost"])
        check(code == 0 and "stop" in out, "client over TLS: %s %r" % (code, err))
        check(node.stop() == 0, "tavrind -rpcssl did not stop cleanly")
    finally:
        node.cleanup()


def test_client_against_stub():
    class Forbidden(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.send_response(403)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass
    server = http.server.HTTPServer(("127.0.0.1", 0), Forbidden)
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    node = Tavrind(BUILDDIR, "stub")
    try:
        node.rpcport = server.server_address[1]
        code, _, err = node.client("help")
        check(code == 87 and "server returned HTTP error 403" in err, "client against 403: %s %r" % (code, err))
    finally:
        server.shutdown()
        thread.join()
        node.cleanup()


def main():
    for test in (test_refusal_without_password, test_client_against_stub, test_tls, test_accept_pause,
                 test_plain_server):
        print(test.__name__, test() or "passed")


if __name__ == "__main__":
    main()
