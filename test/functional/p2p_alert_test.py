#!/usr/bin/env python3
"""Network alerts against a tavrin-testnode on the test-only parameter set,
from independent peers: alerts are built here field by field and signed by
openssl (pkeyutl over the double SHA-256 of the payload) with the test alert
key or a stranger's; acceptance, relay, refusals and their price, cancelling,
alerts for another user agent, and -alertnotify with the quoting that keeps
the alert text out of the shell's syntax."""

import os
import struct
import subprocess
import sys
import tempfile
import time

import tavrin_p2p as p2p

ALERT_KEY_PEM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "test", "data",
                             "alert_test_key.pem")
NODE_SUBVER = "/Tavrin:1.0.0.1/"


def var_bytes(data):
    return p2p.compact_size(len(data)) + data


def alert_content(alert_id, status, expiration=None, relay_until=None, cancel=0, set_cancel=(), min_ver=0,
                  max_ver=999999, sub_vers=(), priority=100):
    """The serialised signed part of an alert."""
    now = int(time.time())
    if expiration is None:
        expiration = now + 3600
    if relay_until is None:
        relay_until = now + 3600
    return (struct.pack("<iqqii", 1, relay_until, expiration, alert_id, cancel) +
            p2p.compact_size(len(set_cancel)) + b"".join(struct.pack("<i", n) for n in sorted(set_cancel)) +
            struct.pack("<ii", min_ver, max_ver) +
            p2p.compact_size(len(sub_vers)) + b"".join(var_bytes(s.encode()) for s in sorted(sub_vers)) +
            struct.pack("<i", priority) + var_bytes(b"") + var_bytes(status.encode()) + var_bytes(b""))


class Signer:
    """openssl signing with a key file, in a scratch directory."""

    def __init__(self, workdir, pem=None):
        self.workdir = workdir
        if pem is None:
            pem = os.path.join(workdir, "stranger.pem")
            subprocess.run(["openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", pem],
                           check=True)
        self.pem = pem

    def alert(self, content):
        """The "alert" payload: the content and its signature, each with its
        length."""
        digest = os.path.join(self.workdir, "digest.bin")
        with open(digest, "wb") as f:
            f.write(p2p.dsha256(content))
        signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", self.pem, "-in", digest],
                                   check=True, stdout=subprocess.PIPE).stdout
        return var_bytes(content) + var_bytes(signature)


def alerts_received(peer):
    return [payload for command, payload in peer.sync() if command == "alert"]


def connect(node, subversion=b"/pytest:0.1/"):
    peer = p2p.Peer(node.port, magic=node.magic)
    peer.handshake(subversion=subversion)
    return peer


def wait_for_file(path, content):
    def matches():
        try:
            with open(path) as f:
                return f.read() == content
        except FileNotFoundError:
            return False
    p2p.wait_until(matches, what="%r in %s" % (content, path))


def test_relay_refusals_and_notify(builddir, key, stranger):
    node = p2p.TestNode(builddir, "alert", extra_args=["-debug=alert"], testparams=True)
    notified = os.path.join(node.datadir, "alerts.txt")
    with open(os.path.join(node.datadir, "tavrin.conf"), "a") as conf:
        conf.write("alertnotify=echo %%s >> %s\n" % notified)
    with p2p.running(node):
        sender = connect(node)
        listener = connect(node)
        other_agent = connect(node, subversion=b"/Other:2.0/")

        # A good alert: accepted, shown (the command runs with the cleaned
        # text), relayed once to each other peer and not back to the sender.
        late = key.alert(alert_content(5, "It's late; upgrade!"))
        sender.send("alert", late)
        node.wait_for_log(r"accepted alert 5, AppliesToMe\(\)=1")
        wait_for_file(notified, "Its late; upgrade\n")
        assert alerts_received(listener) == [late]
        assert alerts_received(other_agent) == [late]
        assert alerts_received(sender) == []

        # Refusals, 10 points each: another key, an expired alert, a
        # key-compromise notice with one field off.
        refused = [
            stranger.alert(alert_content(6, "forged")),
            key.alert(alert_content(7, "old", expiration=int(time.time()) - 10)),
            key.alert(alert_content(2147483647, "URGENT: Alert key compromised, upgrade required ",
                                    expiration=2147483647, cancel=2147483646, max_ver=2147483647,
                                    priority=2147483647)),
        ]
        for i, payload in enumerate(refused):
            sender.send("alert", payload)
            node.wait_for_log(p2p.misbehaving_line(sender, 10 * i, 10 * (i + 1)))
        assert node.count_log(r"ERROR: CAlert::CheckSignature\(\) : verify signature failed") == 1
        assert alerts_received(listener) == []

        # B cancels A; A again is refused as already cancelled by B.
        cancel = key.alert(alert_content(8, "Upgrade to 2", cancel=5))
        sender.send("alert", cancel)
        node.wait_for_log(r"cancelling alert 5\n")
        node.wait_for_log(r"accepted alert 8, AppliesToMe\(\)=1")
        assert alerts_received(listener) == [cancel]
        wait_for_file(notified, "Its late; upgrade\nUpgrade to 2\n")
        late_again = connect(node)
        assert alerts_received(late_again) == [cancel], "a new peer is offered what is stored"
        late_again.send("alert", late)
        node.wait_for_log(r"alert already cancelled by 8\n")
        node.wait_for_log(p2p.misbehaving_line(late_again, 0, 10))

        # An alert for another user agent, no longer relayed to everyone:
        # stored, relayed only to that agent, not shown here.
        foreign = key.alert(alert_content(9, "For others", relay_until=int(time.time()) - 1,
                                          sub_vers=["/Other:2.0/"]))
        sender.send("alert", foreign)
        node.wait_for_log(r"accepted alert 9, AppliesToMe\(\)=0")
        assert alerts_received(other_agent) == [cancel, foreign]
        assert alerts_received(listener) == []

        # A replay from a new connection runs nothing.
        replay = connect(node)
        replay.send("alert", cancel)
        replay.sync()
        newcomer = connect(node)
        assert alerts_received(newcomer) == [cancel]
        # The node handles one peer's messages in order and starts each
        # alert's command as it accepts the alert: once a later alert's line
        # is in the file, a command the replay had started would have written
        # its own before (or, rarely, just after, which can only hide a fault).
        last = key.alert(alert_content(10, "Last"))
        replay.send("alert", last)
        node.wait_for_log(r"accepted alert 10, AppliesToMe\(\)=1")
        wait_for_file(notified, "Its late; upgrade\nUpgrade to 2\nLast\n")
        assert node.count_log(r"accepted alert 8,") == 1
        for peer in (sender, listener, other_agent, late_again, replay, newcomer):
            peer.close()


def test_quoted_placeholder(builddir, key):
    """With '%s' in the command the text arrives as the literal "$1": the
    alert's "; touch" never becomes a second command."""
    node = p2p.TestNode(builddir, "alertquote", extra_args=["-debug=alert"], testparams=True)
    out = os.path.join(node.datadir, "quoted.txt")
    pwned = os.path.join(node.datadir, "pwned")
    with open(os.path.join(node.datadir, "tavrin.conf"), "a") as conf:
        conf.write("alertnotify=echo '%%s' >> %s\n" % out)
    with p2p.running(node):
        peer = connect(node)
        peer.send("alert", key.alert(alert_content(20, "x; touch " + pwned)))
        node.wait_for_log(r"accepted alert 20, AppliesToMe\(\)=1")
        wait_for_file(out, '"$1"\n')
        assert not os.path.exists(pwned)
        peer.close()


def main():
    args = p2p.parse_args()
    with tempfile.TemporaryDirectory(prefix="tavrin_alert_keys_") as workdir:
        key = Signer(workdir, ALERT_KEY_PEM)
        stranger = Signer(workdir)
        test_relay_refusals_and_notify(args.builddir, key, stranger)
        test_quoted_placeholder(args.builddir, key)
    print("p2p_alert_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
