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
result) and a delay in seconds before the answer. Four more keys of an entry
shape how the body goes out, for the client's limits:

  "size": n      blanks before the body make it n bytes (still the same JSON);
  "drip": s      one byte every s seconds;
  "endless": true  blanks after the body until the client goes, with no
                 Content-Length (the connection's end would end the body);
  "length": false  no Content-Length either.

Paths are those after /api/v1.1/. Three more keys of the script stand for what
the exchange does over several requests:

  "book": {"buy": [{"Rate": r, "Quantity": q}, ...], "sell": [...]}
      the order book that public/getorderbook answers (unless "paths" has it);
  "dust_rates": ["0.00001000", ...]
      a market/selllimit whose rate is one of these is refused with the
      exchange's message for an order below its minimum value;
  "withdraw_refusals": {"count": n, "message": "..."}
      the first n account/withdraw requests after the script last changed are
      refused with that message.

Every request is checked: its apisign header must be the HMAC-SHA512,
keyed with the secret, of the URL exactly as received ("https://", the Host
header, the raw path and query). One JSON line per request goes to
DIR/requests.jsonl just before the answer is sent: its number (from 1), path,
raw query, whether the signature is valid, and the monotonic times the request
came and was answered. Once the body has gone out, or the client went first,
a line with the number, the body's bytes written and whether all were goes to
DIR/streams.jsonl.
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
import urllib.parse

PREFIX = "/api/v1.1/"
DUST_MESSAGE = "DUST_TRADE_DISALLOWED_MIN_VALUE_50K_SAT"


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
    streams_path = os.path.join(directory, "streams.jsonl")
    log_lock = threading.Lock()
    counter = {"n": 0}
    # Withdrawals answered since the script last changed.
    state = {"script": None, "withdrawals": 0}
    state_lock = threading.Lock()
    cert, key = make_certificate(directory)

    def scripted(script, text, path, query):
        """The answer the script's longer-lived keys give, or None."""
        values = urllib.parse.parse_qs(query, keep_blank_values=True)
        if path == "market/selllimit" and values.get("rate", [None])[0] in script.get("dust_rates", []):
            return {"body": json.dumps({"success": False, "message": DUST_MESSAGE, "result": None})}
        refusals = script.get("withdraw_refusals")
        if path == "account/withdraw" and refusals:
            with state_lock:
                if state["script"] != text:
                    state["script"], state["withdrawals"] = text, 0
                state["withdrawals"] += 1
                refused = state["withdrawals"] <= refusals.get("count", 0)
            if refused:
                return {"body": json.dumps({"success": False, "message": refusals.get("message", ""),
                                            "result": None})}
        return None

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, entry, body):
            """Writes the body as the entry shapes it; the bytes written and
            whether all were."""
            drip = entry.get("drip", 0)
            blanks = b" " * 65536
            sent = 0

            def out(data):
                nonlocal sent
                if not drip:
                    self.wfile.write(data)
                    sent += len(data)
                    return
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    sent += 1
                    time.sleep(drip)

            try:
                pad = max(0, entry.get("size", len(body)) - len(body))
                while pad > 0:
                    out(blanks[:min(pad, len(blanks))])
                    pad -= min(pad, len(blanks))
                out(body)
                while entry.get("endless"):
                    out(blanks)
                self.wfile.flush()
                return sent, True
            except OSError:
                return sent, False

        def do_GET(self):
            came = time.monotonic()
            with log_lock:
                counter["n"] += 1
                number = counter["n"]
            try:
                with open(script_path) as f:
                    text = f.read()
                script = json.loads(text)
            except (OSError, ValueError):
                text, script = "", {}
            raw_path, _, query = self.path.partition("?")
            path = raw_path[len(PREFIX):] if raw_path.startswith(PREFIX) else raw_path
            url = "https://" + (self.headers.get("Host") or "") + self.path
            expected = hmac.new(script.get("secret", "").encode(), url.encode(), hashlib.sha512).hexdigest()
            valid = hmac.compare_digest(expected, self.headers.get("apisign") or "")
            paths = script.get("paths", {})
            entry = paths.get(path)
            if entry is None and path == "public/getorderbook" and "book" in script:
                book = {"buy": script["book"].get("buy", []), "sell": script["book"].get("sell", [])}
                entry = {"body": json.dumps({"success": True, "message": "", "result": book})}
            entry = entry or {}
            for name, answer in paths.items():
                name_path, _, part = name.partition(" ")
                if part and name_path == path and part in query:
                    entry = answer
                    break
            entry = scripted(script, text, path, query) or entry
            if entry.get("delay"):
                time.sleep(entry["delay"])
            body = entry.get("body", '{"success":true,"message":"","result":[]}').encode()
            # Logged before the answer goes out, so a client holding the answer
            # finds its line.
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps({"id": number, "path": path, "query": query, "valid": valid,
                                      "came": came, "answered": time.monotonic()}) + "\n")
            self.send_response(entry.get("status", 200))
            self.send_header("Content-Type", "application/json")
            if entry.get("length", True) and not entry.get("endless"):
                self.send_header("Content-Length", str(max(len(body), entry.get("size", 0))))
            self.send_header("Connection", "close")
            try:
                self.end_headers()
            except OSError:
                return
            sent, complete = self.send_body(entry, body)
            with log_lock, open(streams_path, "a") as log:
                log.write(json.dumps({"id": number, "sent": sent, "complete": complete}) + "\n")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("CERT " + cert, flush=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
