#!/usr/bin/env python3
"""Connection limits of tavrin-testnode: receive flood control, the inbound
limit, descriptors above 1024, and the first-minute silence time-out on a
mock clock."""

import os
import re
import resource
import struct
import sys
import time

import tavrin_p2p as p2p


def flood_control(builddir):
    # -maxreceivebuffer=1: 1000 bytes. A 5,000-byte message sent in two
    # parts, the second once the node has read the first, leaves an
    # incomplete message over the limit when the socket is read again.
    with p2p.running(p2p.TestNode(builddir, "flood", conf_lines=["maxreceivebuffer=1"])) as node:
        peer = p2p.Peer(node.port)
        peer.handshake()
        data = p2p.frame("ping", b"\x01" * 5000)
        peer.send_raw(data[:2000])
        peer.wait_read_by_node()
        peer.send_raw(data[2000:])
        assert peer.closed_by_node(), "flooding peer kept"
        node.wait_for_log(r"socket recv flood control disconnect \(\d+ bytes\)")


def inbound_limit(builddir):
    # -maxconnections=13 leaves one inbound slot.
    with p2p.running(p2p.TestNode(builddir, "inbound", extra_args=["-maxconnections=13"])) as node:
        first = p2p.Peer(node.port)
        first.handshake()
        second = p2p.Peer(node.port)
        assert second.closed_by_node(timeout=5), "second inbound kept"
        first.send("ping", struct.pack("<Q", 9))
        assert struct.unpack("<Q", first.expect("pong")) == (9,)


def many_descriptors(builddir):
    # 1,100 descriptors open in the node before it starts put its sockets
    # above 1024, out of reach of select.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 1300:
        raise AssertionError("the descriptor limit %d is too low for this test" % hard)
    wanted = 4096 if hard == resource.RLIM_INFINITY else min(4096, hard)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
    fds = [os.open(os.devnull, os.O_RDONLY) for _ in range(1100)]
    try:
        with p2p.running(p2p.TestNode(builddir, "fds", pass_fds=fds)) as node:
            for fd in fds:
                os.close(fd)
            fds = []
            peer = p2p.Peer(node.port)
            peer.handshake()
            peer.send("ping", struct.pack("<Q", 11))
            assert struct.unpack("<Q", peer.expect("pong")) == (11,)
    finally:
        for fd in fds:
            os.close(fd)


def socket_rounds_at(node, t):
    """Connects probe peers until two were accepted at mock time t. Each
    round of the socket thread accepts, then checks every peer's silence;
    the second probe's round began after the first one's ended, so a full
    check ran at t. Returns the probes (the caller closes them)."""
    probes = []
    deadline = time.time() + 30
    while sum(1 for _, at in probes if at == t) < 2:
        assert time.time() < deadline, "no two socket rounds at mock time %d" % t
        probe = p2p.Peer(node.port)
        line = node.wait_for_log(r"(\S+ \S+) accepted connection 127\.0\.0\.1:%d\n" % probe.sock.getsockname()[1])
        probes.append((probe, t if re.fullmatch(p2p.log_stamp(t), line.group(1)) else None))
    return [probe for probe, _ in probes]


def silent_peer(builddir):
    node = p2p.TestNode(builddir, "silent")
    clock = os.path.join(node.datadir, "mocktime")
    now = 1700000000
    with open(clock, "w") as f:
        f.write(str(now))
    node.extra_args.append("-mocktimefile=" + clock)
    with p2p.running(node):
        peer = p2p.Peer(node.port)
        node.wait_for_log(r"accepted connection 127\.0\.0\.1:%d" % peer.sock.getsockname()[1])
        with open(clock, "w") as f:
            f.write(str(now + 30))
        probes = socket_rounds_at(node, now + 30)
        assert "no message in first 60 seconds" not in node.log(), "dropped too early"
        with open(clock, "w") as f:
            f.write(str(now + 61))
        assert peer.closed_by_node(), "silent peer kept"
        node.wait_for_log(r"socket no message in first 60 seconds, 0 0")
        for probe in probes:
            probe.close()


def main():
    args = p2p.parse_args()
    for case in (flood_control, inbound_limit, many_descriptors, silent_peer):
        case(args.builddir)
        print("p2p_limits_test: %s passed" % case.__name__)
    print("p2p_limits_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
