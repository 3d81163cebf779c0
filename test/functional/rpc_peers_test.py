#!/usr/bin/env python3
"""The peer, added-node and ban-list commands over HTTP against tavrind on the
test network, with peers and listeners written here (socket, struct): peers
listed before their "version", their own address only when routable, pings
waiting and answered, a hostile user agent; addnode and getaddednodeinfo with
a one-off dial; the traffic totals; setban's cases with banlist.dat read here
after each change, and a ban that drops a connected peer and refuses it until
it is lifted."""

import json
import os
import socket
import struct
import sys
import time

import tavrin_p2p as p2p
from tavrind_node import Tavrind, check, parse_args, wait_until

sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "net"))
import banlist_dat  # noqa: E402

BUILDDIR = parse_args().builddir
INT64_MAX = 9223372036854775807


def result(node, method, params=()):
    status, reply, _ = node.call(method, params)
    check(reply is not None and reply["error"] is None, "%s %r: HTTP %s %r" % (method, params, status, reply))
    return reply["result"]


def error(node, method, params=()):
    _, reply, _ = node.call(method, params)
    check(reply is not None and reply["error"] is not None, "%s %r succeeded: %r" % (method, params, reply))
    return reply["error"]["code"], reply["error"]["message"]


def raw_body(node, method, params=()):
    conn = node.connection()
    conn.request("POST", "/", json.dumps({"method": method, "params": list(params), "id": 1}),
                 {"Authorization": node.auth_header(), "Content-Type": "application/json"})
    body = conn.getresponse().read()
    conn.close()
    return body


def peers_by_port(node):
    """getpeerinfo's objects by the port of the peer's address."""
    return {int(p["addr"].rsplit(":", 1)[1]): p for p in result(node, "getpeerinfo")}


def local_port(peer):
    return peer.sock.getsockname()[1]


def version_to(ip, port, subversion=b"/pytest:0.1/", nonce=0x1234567890ABCDEF):
    """A "version" whose receiving address is ip:port."""
    return (struct.pack("<iQq", p2p.PROTOCOL_VERSION, p2p.NODE_NETWORK, int(time.time())) +
            p2p.address(ip, port) + p2p.address() + struct.pack("<Q", nonce) + p2p.compact_size(len(subversion)) +
            subversion + struct.pack("<i", 0))


def test_peers(node):
    check(result(node, "getconnectioncount") == 0 and result(node, "getpeerinfo") == [], "connections at start")
    silent = p2p.Peer(node.port)
    wait_until(lambda: result(node, "getconnectioncount") == 1, 10, "the silent peer to be counted")
    entry = peers_by_port(node)[local_port(silent)]
    check(entry["version"] == 0 and entry["startingheight"] == -1 and entry["subver"] == "", "before version %r" % entry)
    check(entry["inbound"] is True and "addrlocal" not in entry and "pingwait" not in entry, "before version %r" % entry)
    check(list(entry)[:3] == ["addr", "services", "lastsend"], "members %r" % list(entry))

    routable = p2p.Peer(node.port)
    routable.send("version", version_to("8.8.4.4", 33555, subversion=b"/routable:1/", nonce=11))
    routable.expect("verack")
    routable.send("verack")
    # The node's keep-alive ping follows its verack, though not always before
    # the pong of a sync (its send step is skipped while the socket thread
    # sends). Answered here, the next ping is the one asked for below.
    routable.send("pong", routable.expect("ping"))
    routable.sync()
    loopback = p2p.Peer(node.port)
    hostile = b'"quoted"\\\x01\x7f\xff\xfe\xc3(' + b"\xe2\x82"
    loopback.send("version", version_to("127.0.0.1", node.port, subversion=hostile, nonce=12))
    loopback.expect("verack")
    loopback.send("verack")
    loopback.sync()

    body = raw_body(node, "getpeerinfo")
    peers = {int(p["addr"].rsplit(":", 1)[1]): p for p in json.loads(body)["result"]}  # strict JSON, or it raises
    check(peers[local_port(routable)].get("addrlocal") == "8.8.4.4:33555", "addrlocal %r" % peers[local_port(routable)])
    check("addrlocal" not in peers[local_port(loopback)], "addrlocal of an unroutable address")
    check(peers[local_port(routable)]["version"] == 60010 and peers[local_port(routable)]["subver"] == "/routable:1/",
          "after version %r" % peers[local_port(routable)])
    check(peers[local_port(loopback)]["subver"].startswith('"quoted"\\\x01\x7f'), "subver %r" % peers)
    check(result(node, "getconnectioncount") == 3, "three peers")

    # A ping waits until its pong.
    check(result(node, "ping") is None, "ping")
    nonce = struct.unpack("<Q", routable.expect("ping"))[0]
    # Once the wait shows, time has passed since the ping left: the pong
    # gives a ping time above 0.
    wait_until(lambda: peers_by_port(node)[local_port(routable)].get("pingwait", 0) > 0, 10, "pingwait")
    routable.send("pong", struct.pack("<Q", nonce))
    wait_until(lambda: "pingwait" not in peers_by_port(node)[local_port(routable)], 10, "the pong to count")
    check(peers_by_port(node)[local_port(routable)]["pingtime"] > 0, "pingtime after the pong")

    totals = [result(node, "getnettotals")]
    check(list(totals[0]) == ["totalbytesrecv", "totalbytessent", "timemillis"], "totals %r" % totals[0])
    for _ in range(3):
        loopback.sync()
        totals.append(result(node, "getnettotals"))
    for a, b in zip(totals, totals[1:]):
        check(all(b[k] >= a[k] for k in a), "totals decreased: %r then %r" % (a, b))
    check(abs(totals[-1]["timemillis"] - time.time() * 1000) < 60000, "timemillis %r" % totals[-1])
    return [silent, routable, loopback]


def test_added_nodes(node, inbound):
    usage = ("addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list or try a "
             "connection to <node> once.")
    in_name = "127.0.0.1:%d" % local_port(inbound)
    # A port nothing listens on: a neighbour of the peer's port is an
    # ephemeral one, which a listener of a test beside this one may hold.
    other_port = "127.0.0.1:%d" % p2p.free_port()
    cases = [
        (["no-such-name.invalid", "add"], None),
        ([in_name, "add"], None),
        ([in_name, "add"], (-23, "Error: Node already added")),
        ([other_port, "add"], None),
        (["x", "Add"], (-1, usage)),
        (["x"], (-1, usage)),
        (["x", "remove"], (-24, "Error: Node has not been added.")),
    ]
    for params, expected in cases:
        if expected is None:
            check(result(node, "addnode", params) is None, "addnode %r" % params)
        else:
            check(error(node, "addnode", params) == expected, "addnode %r" % params)

    # onetry dials once and lists nothing.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(20)
        target = "127.0.0.1:%d" % listener.getsockname()[1]
        check(result(node, "addnode", [target, "onetry"]) is None, "onetry")
        accepted, _ = listener.accept()
        # The kernel completes the handshake before the node lists the peer it dialled.
        wait_until(lambda: target in [p["addr"] for p in result(node, "getpeerinfo")], 60, "the dialled peer")
        check(result(node, "addnode", [target, "add"]) is None, "add the dialled target")
        info = result(node, "getaddednodeinfo", [True])
        check([e["addednode"] for e in info] == ["no-such-name.invalid", in_name, other_port, target],
              "unresolved first: %r" % info)
        check(info[0] == {"addednode": "no-such-name.invalid", "connected": False, "addresses": []}, "%r" % info[0])
        connected = {e["addednode"]: (e["connected"], e["addresses"]) for e in info[1:]}
        check(connected[in_name] == (True, [{"address": in_name, "connected": "inbound"}]), "%r" % connected)
        check(connected[other_port] == (False, [{"address": other_port, "connected": "false"}]), "%r" % connected)
        check(connected[target] == (True, [{"address": target, "connected": "outbound"}]), "%r" % connected)
        check(result(node, "addnode", [target, "remove"]) is None, "remove the dialled target")
        accepted.close()
    check(result(node, "getaddednodeinfo", [False]) ==
          [{"addednode": "no-such-name.invalid"}, {"addednode": in_name}, {"addednode": other_port}], "dns false")
    check(result(node, "getaddednodeinfo", [False, in_name]) == [{"addednode": in_name}], "one name")
    check(error(node, "getaddednodeinfo", [False, "y"]) == (-24, "Error: Node has not been added."), "unknown name")
    check(error(node, "getaddednodeinfo", ["true"])[0] == -1, "the text true")
    for name in ("no-such-name.invalid", in_name, other_port):
        check(result(node, "addnode", [name, "remove"]) is None, "remove %s" % name)


def ban_file(node):
    entries, why = banlist_dat.read(os.path.join(node.netdir, "banlist.dat"), p2p.TESTNET_MAGIC)
    check(why is None, "banlist.dat: %s" % why)
    return [(e[0], e[2]) for e in entries]


def listed(node):
    return [(b["address"], b["banned_until"]) for b in result(node, "listbanned")]


def test_bans(node, peer):
    start = int(time.time())
    cases = [
        (["192.168.0.6", "add"], None),
        (["192.168.0.6", "add"], (-23, "Error: IP/Subnet already banned")),
        (["192.168.0.0/24", "add"], None),
        (["192.168.0.7", "add"], (-23, "Error: IP/Subnet already banned")),
        (["192.168.0.6", "remove"], None),
        (["192.168.0.6", "remove"], (-1, "Error: Unban failed")),
        (["localhost", "add"], (-23, "Error: Invalid IP/Subnet")),
        (["192.168.0.0/33", "add"], (-23, "Error: Invalid IP/Subnet")),
        (["10.0.0.1", "add", 3600, True], None),  # over long ago: swept at once
        (["10.0.0.2", "add", 0], None),
        (["10.0.0.3", "add", INT64_MAX], None),
        (["10.0.0.4", "Add"], None),
    ]
    for params, expected in cases:
        if params[1] == "Add":
            code, text = error(node, "setban", params)
            check(code == -1 and text.startswith('setban "ip(/netmask)" "add|remove" (bantime) (absolute)\n'),
                  "setban Add: %r" % text)
            continue
        if expected is None:
            check(result(node, "setban", params) is None, "setban %r" % params)
        else:
            check(error(node, "setban", params) == expected, "setban %r" % params)
        check(ban_file(node) == listed(node), "banlist.dat %r, listbanned %r" % (ban_file(node), listed(node)))
    bans = dict(listed(node))
    check(sorted(bans) == ["10.0.0.2/32", "10.0.0.3/32", "192.168.0.0/24"], "bans %r" % bans)
    check(start + 86400 <= bans["10.0.0.2/32"] <= int(time.time()) + 86400, "default ban time %r" % bans)
    check(bans["10.0.0.3/32"] == INT64_MAX, "saturated end %r" % bans)
    check(result(node, "clearbanned") is None and listed(node) == [] and ban_file(node) == [], "clearbanned")

    # Banning the peers' address returns once they have left the list.
    ports = [local_port(p) for p in peer]
    check(result(node, "setban", ["127.0.0.1", "add"]) is None, "ban 127.0.0.1")
    left = peers_by_port(node)
    check(not any(port in left for port in ports), "still listed: %r" % left)
    refused = p2p.Peer(node.port)
    check(refused.closed_by_node(10), "a banned address was let in")
    check(result(node, "setban", ["127.0.0.1", "remove"]) is None, "lift the ban")
    welcome = p2p.Peer(node.port)
    welcome.handshake()
    welcome.sync()
    check(local_port(welcome) in peers_by_port(node), "refused after the ban was lifted")
    welcome.close()
    check(ban_file(node) == [] and listed(node) == [], "the list after lifting the ban")


def main():
    with Tavrind(BUILDDIR, "peers", extra_args=["-dns=0"]) as node:
        node.start()
        peers = test_peers(node)
        test_added_nodes(node, peers[1])
        test_bans(node, peers)
        check(node.stop() == 0, "tavrind did not stop cleanly")
        check("runtime error" not in node.stderr(), "sanitizer report:\n" + node.stderr())
    print("ok")


if __name__ == "__main__":
    sys.exit(main())
