#!/usr/bin/env python3
"""The wallet dump file over HTTP: the node's own files, a link to one, a
directory and a FIFO are refused with -8 and stay as they were; a dump made
under umask 022 has mode 0600, its relative name is relative to where the
node was started, each secret in it is the one dumpprivkey gives for the
address beside it and labels are escaped; secrets of zero and not below the
curve order are refused; an importwallet of a FIFO is refused at once and the
node keeps answering."""

import hashlib
import os
import stat
import time

from chain_oracle import base58check, base58check_decode
from tavrind_node import Tavrind, check, parse_args

BUILDDIR = parse_args().builddir


def secret_text(value):
    """A compressed test-network secret text of a 32-byte number."""
    return base58check(239, value.to_bytes(32, "big") + b"\x01")


ORDER = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def error_of(node, method, *params):
    _, reply, _ = node.call(method, params)
    return reply["error"]["code"] if reply.get("error") else None


def main():
    os.umask(0o022)
    with Tavrind(BUILDDIR, "dump") as node:
        node.start()
        wallet = os.path.join(node.netdir, "wallet.dat")
        link = os.path.join(node.root, "link-to-wallet")
        os.symlink(wallet, link)
        fifo = os.path.join(node.root, "fifo")
        os.mkfifo(fifo)
        blockfile = os.path.join(node.netdir, "blk0001.dat")
        before = {p: sha256_of(p) for p in (wallet, blockfile) if os.path.exists(p)}

        for target in (wallet, link, blockfile, node.root, fifo, os.path.join(node.root, "none", "x")):
            check(error_of(node, "dumpwallet", target) == -8, "dumpwallet %s not refused" % target)
            check(node.rpc("help", "stop").startswith("stop"), "node answers after %s" % target)
        for path, digest in before.items():
            check(sha256_of(path) == digest, "%s changed" % path)
        check(os.path.islink(link), "the link was replaced")

        started = time.time()
        check(error_of(node, "importwallet", fifo) == -8, "importwallet of a FIFO not refused")
        check(time.time() - started < 10, "importwallet waited on the FIFO")

        # Secrets that are no key are refused before anything changes.
        for value in (0, ORDER, ORDER + 1):
            check(error_of(node, "importprivkey", secret_text(value), "never") == -5, "secret %x taken" % value)
        node.rpc("importprivkey", secret_text(0x1234), "a b%\u00c8\x7f", False)

        node.rpc("dumpwallet", "relative-dump.txt")
        dump = os.path.join(node.root, "relative-dump.txt")
        check(stat.S_IMODE(os.stat(dump).st_mode) == 0o600, "dump mode %o" % stat.S_IMODE(os.stat(dump).st_mode))
        with open(dump, "rb") as f:
            lines = f.read().split(b"\n")
        check(lines[0].startswith(b"# Wallet dump created by Tavrin "), "header %r" % lines[0])
        check(lines[-2:] == [b"# End of dump", b""], "end %r" % lines[-3:])
        keys = [l for l in lines if l and not l.startswith(b"#")]
        check(len(keys) > 0, "no keys dumped")
        for line in keys:
            fields = line.decode().split(" ")
            version, payload = base58check_decode(fields[0])
            check(version == 239 and len(payload) in (32, 33), "secret form %r" % fields[0])
            check(fields[3] == "#" and fields[4].startswith("addr="), "line form %r" % line)
            check(node.rpc("dumpprivkey", fields[4][5:]) == fields[0], "secret of %s" % fields[4])
        labelled = [l for l in keys if b" label=a%20b%25%c3%88\x7f # addr=" in l]
        check(len(labelled) == 1, "labels %r" % [l for l in keys if b" label=" in l])
        check(labelled[0].split(b" ")[0].decode() == secret_text(0x1234), "the imported secret")
        check(labelled[0].split(b" ")[1] == b"1970-01-01T00:00:01Z", "imported key's birth %r" % labelled[0])
        # Importing its own dump skips every key and still answers.
        check(node.rpc("importwallet", dump) is None, "importwallet of the dump")
        check(node.rpc("help", "stop").startswith("stop"), "node answers at the end")
    print("rpc_walletdump_test: ok")


if __name__ == "__main__":
    main()
