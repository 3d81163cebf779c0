#!/usr/bin/env python3
"""Two tavrind nodes on loopback: A imports the stored fixture chain, B
(-connect to A) catches up to A's tip; both serve RPC while they hold it.
The RPC command stop ends each with 0 after one complete teardown, leaving a
wallet.dat the database tools read; restarted, both load their index onto
the same tip with the same wallet keys, key pool and summary counts."""

import os
import sys

from tavrind_node import FIXTURE_HEIGHT, Tavrind, check, parse_args, wait_until, walletdump

BUILDDIR = parse_args().builddir
# The summary's lines in order; lines of threads already running (secure
# messaging's start lines, say) may fall between them.
SUMMARY_RE = (r"mapBlockIndex\.size\(\) = (\d+)\n(?:.*\n)*?.*nBestHeight = (-?\d+)\n(?:.*\n)*?"
              r".*setKeyPool\.size\(\) = (\d+)\n(?:.*\n)*?.*mapWallet\.size\(\) = (\d+)\n(?:.*\n)*?"
              r".*mapAddressBook\.size\(\) = (\d+)\n")


def summary(node, start):
    """The start-up summary logged after character `start`: block-index size,
    best height, key-pool, transaction and address-book counts."""
    m = node.wait_for_log(SUMMARY_RE, 60, start=start)
    return tuple(int(g) for g in m.groups())


def wallet_records(node):
    """The wallet's records as the database tools read them (hex key -> hex
    value); reading must succeed, so the file has been detached."""
    return {k.hex(): v.hex() for k, v in walletdump.read_records(os.path.join(node.netdir, "wallet.dat"))}


def of_type(records, name):
    prefix = "%02x%s" % (len(name), name.encode().hex())
    return {k: v for k, v in records.items() if k.startswith(prefix)}


def stop_by_rpc(node):
    check(node.rpc("stop") is not None, "stop gave no answer")
    code = node.wait(60)
    check(code == 0, "%s ended with %s: %s" % (node.name, code, node.stderr()))
    check(node.log().count("Shutdown : done\n") == node.starts, "%s: teardowns %d after %d starts" %
          (node.name, node.log().count("Shutdown : done\n"), node.starts))


def main():
    a = Tavrind(BUILDDIR, "a")
    b = Tavrind(BUILDDIR, "b")
    a.name, b.name = "A", "B"
    b.extra_args.append("-connect=127.0.0.1:%d" % a.port)
    try:
        tip = a.start_with_fixture()
        a.starts = 1
        b.start()
        b.starts = 1
        wait_until(lambda: b.best() == tip, 300, "B to reach A's tip %s" % (tip,))
        for node in (a, b):
            check("help" in node.rpc("help"), "%s: help lists no help" % node.name)

        first = {}
        for node in (a, b):
            first[node.name] = summary(node, 0)
            stop_by_rpc(node)
        records = {node.name: wallet_records(node) for node in (a, b)}
        for node in (a, b):
            keys = of_type(records[node.name], "key")
            check(len(keys) == 101 and len(of_type(records[node.name], "pool")) == 100,
                  "%s: %d keys, %d pool entries" % (node.name, len(keys), len(of_type(records[node.name], "pool"))))
            best = of_type(records[node.name], "bestblock")
            check(len(best) == 1, "%s: %d bestblock records" % (node.name, len(best)))
            for value in best.values():
                check(tip[0] in bytes.fromhex(value)[::-1].hex(), "%s: bestblock %s" % (node.name, value))

        logged = {node.name: len(node.log()) for node in (a, b)}
        a.start()
        b.start()
        for node in (a, b):
            node.starts = 2
            loaded = node.wait_for_log(r"LoadBlockIndex\(\): hashBestChain=([0-9a-f]{64})  height=(\d+)", 60,
                                       start=logged[node.name])
            check((loaded.group(1), int(loaded.group(2))) == tip, "%s restarted on %s" % (node.name, loaded.groups()))
            again = summary(node, logged[node.name])
            check(again[1] == FIXTURE_HEIGHT and again[2:] == first[node.name][2:],
                  "%s: summary %s after %s" % (node.name, again, first[node.name]))
            check(again[0] >= FIXTURE_HEIGHT + 1, "%s: %d index entries" % (node.name, again[0]))
        for node in (a, b):
            stop_by_rpc(node)
            after = wallet_records(node)
            for kind in ("key", "pool", "defaultkey"):
                check(of_type(after, kind) == of_type(records[node.name], kind),
                      "%s: the %s records changed over the restart" % (node.name, kind))
    finally:
        a.cleanup()
        b.cleanup()
    print("node_restart_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
