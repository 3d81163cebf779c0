#!/usr/bin/env python3
"""tavrind's start-up past the network settings: a first start upgrades and
keys its new wallet without a rescan and runs its four own threads; -rescan
rescans every block above the genesis block; -staking=0 and -disablewallet
(which still imports); the mixing and masternode options with their clamps
and refusals; a wallet file of a newer program, a masternode.conf index that
is no number, -upgradewallet below the wallet's version; a file at -pid; a
node killed during its import or while running loses neither blocks it
committed nor wallet keys."""

import os
import re
import signal
import sys
import time

from chain_oracle import base58check
from tavrind_node import FIXTURE_BLOCKS, FIXTURE_HEIGHT, IMPORTED_RE, Tavrind, check, parse_args, wait_until, walletdump

BUILDDIR = parse_args().builddir
OWN_THREADS = ("tavrin-loadblk", "tavrin-fogweave", "tavrin-miner", "tavrin-wallet")
LOADED_RE = r"LoadBlockIndex\(\): hashBestChain=([0-9a-f]{64})  height=(\d+)"
# A test-network private-key text (prefix 239, compressed).
MASTERNODE_KEY = base58check(239, bytes([1]) * 32 + b"\x01")


def wallet_path(node):
    return os.path.join(node.netdir, "wallet.dat")


def records_of(node, rtype):
    prefix = walletdump.text(rtype)
    return sorted(r for r in walletdump.read_records(wallet_path(node)) if r[0].startswith(prefix))


def test_first_start_rescan_and_staking():
    with Tavrind(BUILDDIR, "first") as node:
        # The import thread lives only while it imports: the names are
        # gathered from the launch on.
        node.launch(["-loadblock=" + os.path.abspath(FIXTURE_BLOCKS)])
        seen = set()
        deadline = time.time() + 300
        while time.time() < deadline and not re.search(IMPORTED_RE, node.log()):
            check(node.process.poll() is None, "tavrind ended: %s" % node.stderr())
            seen.update(node.thread_names())
            time.sleep(0.01)
        node.wait_for_log(r"init message: Done loading\n", 60)
        seen.update(node.thread_names())
        for name in OWN_THREADS:
            check(name in seen, "no thread %s among %s" % (name, sorted(seen)))
        log = node.log()
        check("Performing wallet upgrade to 60000\n" in log, "no upgrade on a first start")
        check("Rescanning" not in log, "a first start rescanned")
        check("Staking disabled" not in log, "staking is off by default")
        check(node.rpc("stop") is not None, "no answer to stop")
        check(node.wait(60) == 0, "tavrind ended with an error: %s" % node.stderr())
        check(len(records_of(node, "defaultkey")) == 1, "no default key in the new wallet")
        keys = records_of(node, "key")

        start = len(node.log())
        node.start(["-rescan", "-staking=0"])
        log = node.log()[start:]
        check("Rescanning last %d blocks (from block 0)...\n" % FIXTURE_HEIGHT in log, "the rescan line: %r" %
              re.findall(r"Rescanning.*", log))
        check(re.search(r" rescan +\d+ms\n", log), "the rescan's time is not logged")
        check("Staking disabled\n" in log, "-staking=0 is not logged")
        check("Performing wallet upgrade" not in log, "the second start upgraded again")
        check("tavrin-miner" not in node.thread_names(), "a staking thread with -staking=0")
        check(node.stop() == 0, "tavrind ended with an error: %s" % node.stderr())
        check(records_of(node, "key") == keys, "the keys changed")

        # The dumps end start-up after the index is loaded, without a message.
        start = len(node.log())
        code, _, err = node.run(["-printblock="])
        log = node.log()[start:]
        check(code == 1 and "Error" not in err, "-printblock= ended with %s: %r" % (code, err))
        check(log.count("CBlock(hash=") == FIXTURE_HEIGHT + 1, "-printblock= logged %d blocks" % log.count("CBlock(hash="))
        genesis = re.search(r"CBlock\(hash=([0-9a-f]{64}), ver=\d+, hashPrevBlock=0{64}", log).group(1)
        start = len(node.log())
        code, _, _ = node.run(["-printblock=" + genesis[:10]])
        check(code == 1 and node.log()[start:].count("CBlock(hash=") == 1, "a prefix matched other blocks")
        start = len(node.log())
        code, _, _ = node.run(["-printblock=zz"])
        check(code == 1 and "No blocks matching zz were found\n" in node.log()[start:], "no line for no match")

        # The address index is written again from the tip down to the genesis block.
        start = len(node.log())
        node.start(["-reindexaddr"])
        log = node.log()[start:]
        heights = [int(h) for h in re.findall(r"init message: Rebuilding address index, block (\d+)\n", log)]
        check(heights == list(range(FIXTURE_HEIGHT, -1, -1)), "rebuilt %d blocks" % len(heights))
        check(node.stop() == 0, "tavrind -reindexaddr ended with an error")


def test_without_wallet():
    with Tavrind(BUILDDIR, "nowallet", extra_args=["-disablewallet"]) as node:
        node.start_with_fixture()
        log = node.log()
        check("Wallet disabled!\n" in log, "no line on the disabled wallet")
        check("Staking disabled" not in log and "setKeyPool.size() = 0\n" in log, "summary without a wallet")
        check("tavrin-miner" not in node.thread_names(), "a staking thread without a wallet")
        check(node.stop() == 0, "tavrind -disablewallet ended with an error")
        check(not os.path.exists(wallet_path(node)), "a wallet.dat with -disablewallet")


def test_mixing_and_masternode_options():
    # (options, lines the start logs)
    rows = [
        ([], ["fLiteMode 0", "nRapidsealDepth 10", "Fogweave rounds 2", "Anonymize Tavrin Amount 2",
              "Missing masternode cache file - mncache.dat, will try to recreate"]),
        (["-fogweaverounds=0", "-rapidsealdepth=100", "-anonymizetavrinamount=1000000", "-litemode=1"],
         ["fLiteMode 1", "nRapidsealDepth 60", "Fogweave rounds 1", "Anonymize Tavrin Amount 999999"]),
        (["-fogweaverounds=17", "-rapidsealdepth=-1", "-anonymizetavrinamount=1"],
         ["nRapidsealDepth 0", "Fogweave rounds 16", "Anonymize Tavrin Amount 2"]),
        (["-liquidityprovider=250", "-anonymizetavrinamount=5", "-masternode", "-masternodeprivkey=" + MASTERNODE_KEY,
          "-masternodeaddr=127.0.0.1:33232"],
         ["IS FOGWEAVE MASTER NODE", " addr 127.0.0.1:33232", "Fogweave rounds 99999", "Anonymize Tavrin Amount 5"]),
    ]
    with Tavrind(BUILDDIR, "mixing") as node:
        for options, lines in rows:
            start = len(node.log())
            node.start(options)
            log = node.log()[start:]
            check(node.stop() == 0, "%s: tavrind ended with an error" % options)
            for line in lines:
                check(line + "\n" in log, "%s: no line %r" % (options, line))

    refusals = [
        (["-masternode"], "Error: You must specify a masternodeprivkey in the configuration. Please see documentation "
                          "for help."),
        (["-masternode", "-masternodeaddr=not an address", "-masternodeprivkey=" + MASTERNODE_KEY],
         "Error: Invalid -masternodeaddr address: not an address"),
        (["-masternode", "-masternodeprivkey=notakey"], "Error: Invalid masternodeprivkey. Please see documenation."),
        (["-masternode", "-masternodeprivkey=" + MASTERNODE_KEY, "-litemode"],
         "Error: You can not start a masternode in litemode"),
    ]
    with Tavrind(BUILDDIR, "refusals") as node:
        for options, message in refusals:
            code, _, err = node.run(options)
            check(code == 1 and message in err, "%s: %s %r" % (options, code, err))


def test_wallet_refusals():
    # A wallet of a newer program: refused after the addresses were loaded,
    # and not one record of it changes.
    with Tavrind(BUILDDIR, "toonew") as node:
        os.makedirs(node.netdir)
        records = [walletdump.rec_int32("minversion", 1000002), walletdump.rec_int32("version", 1000002)]
        walletdump.write_file(wallet_path(node), records)
        before = sorted(walletdump.read_records(wallet_path(node)))
        code, _, err = node.run()
        check(code == 1, "a wallet of a newer program ended with %s" % code)
        check("Error: Error loading wallet.dat: Wallet requires newer version of Tavrin\n" in err, "stderr: %r" % err)
        log = node.log()
        check(log.index("Loaded 0 addresses from peers.dat") < log.rindex("Wallet requires newer version"),
              "the error came before the addresses were loaded")
        for line in ("Performing wallet upgrade", "Rescanning", "Shutdown : done"):
            check((line in log) == (line == "Shutdown : done"), "%r in the log: %s" % (line, log[-2000:]))
        check(sorted(walletdump.read_records(wallet_path(node))) == before, "the newer wallet was written")

    # An existing wallet of version 60000 may not be held below it; asked
    # without a value, it is upgraded to the latest version.
    with Tavrind(BUILDDIR, "downgrade") as node:
        node.start()
        check(node.stop() == 0, "the first start failed")
        start = len(node.log())
        node.start(["-upgradewallet"])
        check(node.stop() == 0, "-upgradewallet failed")
        check("Performing wallet upgrade to 60000\n" in node.log()[start:], "no upgrade without a value")
        code, _, err = node.run(["-upgradewallet=1"])
        check(code == 1 and "Error: Cannot downgrade wallet\n" in err, "%s %r" % (code, err))
        check("Allowing wallet upgrade up to 1\n" in node.log(), "no line on the allowed version")

    # A collateral index that is no number is refused by name; without
    # -mnconflock the file's indexes are not read. A line the reader stops at
    # is reported with its number, and the start goes on with the lines
    # before it.
    with Tavrind(BUILDDIR, "mnconf") as node:
        os.makedirs(node.netdir)
        path = os.path.join(node.netdir, "masternode.conf")
        with open(path, "w") as f:
            f.write("mn1 127.0.0.1:33232 %s %s -1\n" % (MASTERNODE_KEY, "ab" * 32))
            f.write("mn2 127.0.0.1:33232 %s %s one\n" % (MASTERNODE_KEY, "cd" * 32))
            f.write("# mn3 is elsewhere\n")
            f.write("mn4 127.0.0.1:33232 %s %s 1 notanaddress:10\n" % (MASTERNODE_KEY, "ef" * 32))
            f.write("mn5 127.0.0.1:33232 %s %s 2\n" % (MASTERNODE_KEY, "ef" * 32))
        told = ("Warning: A reward address that is no TVR address in line 4 of %s (mn4 127.0.0.1:33232): that line "
                "and the ones after it were not read.\n" % path)
        code, _, err = node.run(["-mnconflock=1"])
        check(code == 1, "a bad collateral index ended with %s: %r" % (code, err))
        check('Error: Invalid collateral output index "one" of masternode mn2 in masternode.conf' in err, repr(err))
        check("EXCEPTION" not in err and "exception" not in node.log().lower(), "an exception report: %r" % err)
        check("  %s -1\n" % ("ab" * 32) in node.log(), "the first entry is not logged")
        check(told in err, "the unread line not reported: %r" % err)
        node.start()
        check(told in node.stderr(), "the unread line not reported: %r" % node.stderr())
        check(MASTERNODE_KEY not in node.stderr() + node.log(), "a masternode key was reported")
        check(node.stop() == 0, "without -mnconflock the file stopped the start")


def test_rescan_from_the_wallets_best_block():
    # The first hash of the wallet's locator that is on the main chain picks
    # the rescan's start; one the index lacks is passed over.
    with Tavrind(BUILDDIR, "locator", extra_args=["-disablewallet"]) as node:
        node.start_with_fixture()
        check(node.stop() == 0, "the import run failed")
        hashes = dict((int(h), x) for x, h in re.findall(r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)",
                                                         node.log()))
        locator = [bytes(range(32)), bytes.fromhex(hashes[450])[::-1], bytes.fromhex(hashes[0])[::-1]]
        value = walletdump.i32(walletdump.CLIENT_VERSION) + walletdump.compact(len(locator)) + b"".join(locator)
        # With a default key the wallet is no first run, which would record
        # the tip as its best block instead of rescanning.
        default_key = bytes.fromhex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")
        walletdump.write_file(wallet_path(node), [(walletdump.rkey("bestblock"), value),
                                                  (walletdump.rkey("defaultkey"), walletdump.compact(33) + default_key)])
        node.extra_args.remove("-disablewallet")
        start = len(node.log())
        node.start()
        check(node.stop() == 0, "the run with the wallet failed")
        check("Rescanning last %d blocks (from block 450)...\n" % (FIXTURE_HEIGHT - 450) in node.log()[start:],
              "rescan lines: %r" % re.findall(r"Rescanning.*", node.log()[start:]))


def test_pid_file_survives():
    with Tavrind(BUILDDIR, "pid") as node:
        os.makedirs(node.netdir)
        path = os.path.join(node.netdir, "someone-else.pid")
        with open(path, "w") as f:
            f.write("4242\n")
        node.start(["-pid=someone-else.pid"])
        check(node.stop() == 0, "tavrind ended with an error")
        with open(path) as f:
            check(f.read() == "4242\n", "the file at -pid changed")


def test_killed_nodes():
    with Tavrind(BUILDDIR, "killed") as node:
        node.launch(["-loadblock=" + os.path.abspath(FIXTURE_BLOCKS)])
        wait_until(lambda: (node.best() or ("", 0))[1] >= 100, 300, "the import to pass height 100")
        node.process.send_signal(signal.SIGKILL)
        node.process.wait()
        node.process = None
        check(not re.search(IMPORTED_RE, node.log()), "the import ended before the kill")
        last = node.best()[1]
        check(last < FIXTURE_HEIGHT, "the import ended before the kill")

        start = len(node.log())
        node.start()
        loaded = node.wait_for_log(LOADED_RE, 60, start=start)
        check(int(loaded.group(2)) >= last, "restarted at %s below the %d logged" % (loaded.group(2), last))
        check("Performing wallet upgrade" not in node.log()[start:], "the wallet's default key was lost")
        code = node.stop()
        check(code == 0, "the restarted node ended with %s: %s\n%s" % (code, node.stderr()[-3000:], node.log()[-3000:]))
        node.start_with_fixture()
        keys = records_of(node, "key")
        check(len(keys) == 101, "%d keys" % len(keys))

        # Killed while running: the keys it wrote stay.
        node.process.send_signal(signal.SIGKILL)
        node.process.wait()
        node.process = None
        start = len(node.log())
        node.start()
        check("Performing wallet upgrade" not in node.log()[start:], "the wallet's default key was lost")
        check(node.stop() == 0, "the node restarted after the kill ended with an error")
        check(records_of(node, "key") == keys, "keys were lost to the kill")


def main():
    for test in (test_first_start_rescan_and_staking, test_without_wallet, test_mixing_and_masternode_options,
                 test_wallet_refusals, test_rescan_from_the_wallets_best_block, test_pid_file_survives,
                 test_killed_nodes):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    sys.exit(main())
