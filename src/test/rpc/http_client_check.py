"""Talks to the RPC server with Python's http.client: three calls on one
keep-alive connection, a fourth that asks to close, a wrong password.
Arguments: port user password. Prints one line per finding."""

import base64
import http.client
import os
import socket
import sys

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = '{"method":"help","params":["stop"],"id":1}'


def auth(u, p):
    return "Basic " + base64.b64encode(f"{u}:{p}".encode()).decode()


conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
sockets = []
for i in range(3):
    conn.request("POST", "/", body, {"Authorization": auth(user, password)})
    sockets.append(conn.sock)
    resp = conn.getresponse()
    data = resp.read().decode()
    print("reply", resp.status, resp.getheader("Connection"), data.rstrip("\n"))
print("one connection", all(s is sockets[0] for s in sockets))

# A second handle on the same connection, to see the server's end of it
# after http.client has let go of its own.
probe = socket.socket(fileno=os.dup(conn.sock.fileno()))
conn.request("POST", "/", body, {"Authorization": auth(user, password), "Connection": "close"})
resp = conn.getresponse()
data = resp.read().decode()
print("reply", resp.status, resp.getheader("Connection"), data.rstrip("\n"))
# http.client lets go of a connection the reply closes; the server closed it.
probe.settimeout(20)
print("server closed", conn.sock is None and probe.recv(1) == b"")

conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
conn.request("POST", "/", body, {"Authorization": auth(user, "wrong")})
print("wrong password", conn.getresponse().status)
