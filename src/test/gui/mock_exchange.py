#!/usr/bin/env python3
"""A stand-in for the exchange's HTTPS API on 127.0.0.1, for the trading page's tests.

Usage: mock_exchange.py DIR

Makes a throw-away certificate for 127.0.0.1 in DIR (DIR/cert.pem), listens on a
port the system chooses and prints "CERT <path>" and "PORT <n>". Each request is
answered from DIR/script.json, read anew for every request (so a test may rewrite
it, by rename, between requests):

  {"secret": "<the valid API secret>",
   "paths": {"public/getorderbook": {"status": 200, "body": "<raw body>", "delay": 0.0}}}

A key may also be a path, a blank and a text the query must hold
("account/getbalance currency=QRN"); such a key goes before the plain path. A
path's entry may give the HTTP status (200), the raw body (sent as UTF-8, so a
"\\u0000" in it is a zero byte; default a "success" true reply with an empty
result) and a delay in seconds before the answer. Paths are those after
/api/v1.1/. Every request is checked: its apisign header must be the HMAC-SHA512,
keyed with the secret, of the URL exactly as received ("https://", the Host
header, the raw path and query). One JSON line per request goes to
DIR/requests.jsonl just before the answer is sent: path, raw query, whether the
signature is valid, and the monotonic times the request came and was answered.
"""

import hashlib
import hmac
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

PREFIX = "/api/v1.1/"


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    directory = sys.argv[1]
    script_path = os.path.join(directory, "script.json")
    log_path = os.path.join(directory, "requests.jsonl")
    log_lock = threading.Lock()
    cert, key = make_certificate(directory)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            came = time.monotonic()
            try:
                with open(script_path) as f:
                    script = json.load(f)
            except (OSError, ValueError):
                script = {}
            raw_path, _, query = self.path.partition("?")
            path = raw_path[len(PREFIX):] if raw_path.startswith(PREFIX) else raw_path
            url = "https://" + (self.headers.get("Host") or "") + self.path
            expected = hmac.new(script.get("secret", "").encode(), url.encode(), hashlib.sha512).hexdigest()
            valid = hmac.compare_digest(expected, self.headers.get("apisign") or "")
            paths = script.get("paths", {})
            entry = paths.get(path, {})
            for name, answer in paths.items():
                name_path, _, part = name.partition(" ")
                if part and name_path == path and part in query:
                    entry = answer
                    break
            if entry.get("delay"):
                time.sleep(entry["delay"])
            body = entry.get("body", '{"success":true,"message":"","result":[]}').encode()
            # Logged before the answer goes out, so a client holding the answer
            # finds its line.
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps({"path": path, "query": query, "valid": valid,
                                      "came": came, "answered": time.monotonic()}) + "\n")
            self.send_response(entry.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                self.wfile.write(body)
                self.wfile.flush()
            except OSError:
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("CERT " + cert, flush=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
