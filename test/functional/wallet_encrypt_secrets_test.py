#!/usr/bin/env python3
"""No plain private key is left in tavrind's data directory once its wallet is
encrypted: each secret's 32 bytes (read from a dump taken before) are searched
for in every file under the data directory (the wallet file, the database log,
the backups made after the encryption) after encryptwallet's stop, after a
restart, and after a kill -9 at several points of the encryption, whose next
start finishes what the killed run left. The automatic backups made before
the encryption stay as they were: they are the user's."""

import http.client
import os
import signal
import threading
import time

import chain_oracle
from tavrind_node import check, parse_args, run_on_nodes

BUILDDIR = parse_args().builddir
PASSPHRASE = "a passphrase of the encryption test"

# Log lines of an encryption, in the order it writes them: a kill right after
# one lands somewhere between it and the next (or after the last).
KILL_POINTS = (
    "Encrypting Wallet with an nDeriveIterations of",  # before or after the commit
    "CWallet::NewKeyPool wrote",                        # committed, not rewritten
    "Rewriting wallet.dat...",                          # the rewrite under way
    "Removed the ",                                     # the database log cleared
)


def secrets_of(node):
    """The 32 secret bytes of every key the wallet holds, from dumpwallet."""
    path = os.path.join(node.root, "dump.txt")
    node.rpc("dumpwallet", path)
    secrets = set()
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                version, payload = chain_oracle.base58check_decode(line.split(" ")[0])
                check(len(payload) in (32, 33), "a secret of %d bytes" % len(payload))
                secrets.add(payload[:32])
    os.remove(path)
    check(len(secrets) > 100, "only %d keys in the wallet" % len(secrets))
    return secrets


def backups(node):
    folder = os.path.join(node.netdir, "backups")
    return {os.path.join(folder, name) for name in os.listdir(folder)} if os.path.isdir(folder) else set()


def files_holding(node, secrets, skip):
    """'path: n' for every file under the data directory holding any secret."""
    found = []
    for top, _, names in os.walk(node.datadir):
        for name in names:
            path = os.path.join(top, name)
            if path in skip or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                content = f.read()
            n = sum(1 for secret in secrets if secret in content)
            if n:
                found.append("%s: %d of %d" % (os.path.relpath(path, node.datadir), n, len(secrets)))
    return found


def expect_clean(node, secrets, skip, when):
    found = files_holding(node, secrets, skip)
    check(not found, "plain keys %s: %s" % (when, ", ".join(found)))


def is_encrypted(node):
    _, reply, _ = node.call("walletlock")
    error = reply["error"]
    check(error is None or error["code"] == -15, "walletlock: %r" % (error,))
    return error is None


def encrypt(node):
    """encryptwallet, which stops the node; returns the backups that were
    there before."""
    before = backups(node)
    check(node.rpc("encryptwallet", PASSPHRASE).startswith("wallet encrypted;"), "encryptwallet did not say so")
    code = node.wait(120)
    check(code == 0, "tavrind ended with %s after encryptwallet" % code)
    return before


def test_encrypted(node):
    node.start()
    secrets = secrets_of(node)
    skip = encrypt(node)
    expect_clean(node, secrets, skip, "after encryptwallet's stop")
    check("The automatic backups in %s made before now still hold its keys unencrypted."
          % os.path.join(node.netdir, "backups") in node.log(), "the encryption's log line on old backups is missing")
    node.start()
    check(is_encrypted(node), "the wallet is not encrypted after the restart")
    check(node.stop(60) == 0, "tavrind stopped badly")
    expect_clean(node, secrets, skip, "after a restart")


def test_killed(node, point):
    node.start()
    secrets = secrets_of(node)
    skip = backups(node)
    logged = len(node.log())
    def call():
        try:
            node.call("encryptwallet", [PASSPHRASE])
        except (OSError, http.client.HTTPException):
            pass  # the node died under the call
    caller = threading.Thread(target=call, daemon=True)
    caller.start()
    deadline = time.time() + 120
    while point not in node.log()[logged:]:
        check(time.time() < deadline, "no %r in the log" % point)
        check(node.process.poll() is None, "tavrind ended before %r" % point)
        time.sleep(0.002)
    node.process.send_signal(signal.SIGKILL)
    node.process.wait()
    node.process = None

    node.start()
    if is_encrypted(node):
        expect_clean(node, secrets, skip, "after a kill past %r and a restart" % point)
    else:
        # Killed before the commit: the plain wallet is whole, and encrypts.
        check(secrets_of(node) == secrets, "keys were lost by a kill past %r" % point)
        skip = encrypt(node)
        node.start()
        check(is_encrypted(node), "not encrypted after a second encryption")
    check(node.stop(60) == 0, "tavrind stopped badly")
    expect_clean(node, secrets, skip, "after a kill past %r and a stop" % point)


def main():
    runs = [(test_encrypted, ())] + [(test_killed, (point,)) for point in KILL_POINTS]
    run_on_nodes(BUILDDIR, "encrypt", runs)
    print("ok")


if __name__ == "__main__":
    main()
