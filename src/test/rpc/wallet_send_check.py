"""Sends wallet commands to the RPC server as raw request bodies with Python's
http.client and basic authentication, so that objects naming one member twice
arrive as written. Replies are read with object_pairs_hook=list.
Arguments: port user password address-a address-b. Prints one line per call:
"refused <method> <status> <code> <first line of the message>" or
"sent <method> <status> <txid>"."""

import base64
import hashlib
import http.client
import json
import sys

port, user, password, a, b = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
auth = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def member(pairs, name):
    for key, value in pairs:
        if key == name:
            return value
    raise KeyError(name)


def call(method, params):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    body = '{"method":"%s","params":%s,"id":1}' % (method, params)
    conn.request("POST", "/", body, {"Authorization": auth})
    resp = conn.getresponse()
    reply = json.loads(resp.read().decode(), object_pairs_hook=list)
    conn.close()
    error = member(reply, "error")
    if error is None:
        print("sent", method, resp.status, member(reply, "result"))
    else:
        print("refused", method, resp.status, member(error, "code"), member(error, "message").split("\n")[0])


ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def b58decode(text):
    n = 0
    for c in text:
        n = n * 58 + ALPHABET.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\0" * (len(text) - len(text.lstrip("1"))) + raw


def b58check(payload):
    data = payload + hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    n, text = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        text = ALPHABET[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


# 700 key addresses of a's network at the largest amount each: a total far
# beyond the money range.
version = b58decode(a)[:1]
many = ",".join('"%s":150000000' % b58check(version + i.to_bytes(20, "big")) for i in range(1, 701))

refusals = [
    ("sendmany", '["", {%s}]' % many),
    ("sendmany", '["", {"%s":1,"%s":2}]' % (a, a)),
    ("sendmany", '["", {"%s":1,"%s ":2}]' % (a, a)),
    ("sendmany", '["", {}]'),
    ("sendmany", '["", {"%s":0}]' % a),
    ("sendmany", '["", {"%s":-1}]' % a),
    ("sendmany", '["", {"%s":1e-9}]' % a),
    ("sendmany", '["", {"%s":150000001}]' % a),
    ("sendmany", '["", {"%s":"1"}]' % a),
    ("sendmany", '[""]'),
    ("sendfrom", '["rent", "%s", 3]' % a),
    ("sendfrom", '["rent", "%s"]' % a),
    ("sendtoaddress", '["%s"]' % a),
    ("sendtoaddress", '["%s", 1, "", "", "%s"]' % (a, "n" * 25)),
]
for method, params in refusals:
    call(method, params)
call("sendtoaddress", '["%s", 1.5, "rent", "Bob"]' % b)
call("sendmany", '["", {"%s":0.25,"%s":0.5}, 1, "split"]' % (a, b))
