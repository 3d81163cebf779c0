#!/usr/bin/env python3
"""tavrind as a new user meets it: it starts in a fresh data directory and
keeps running with its lock, log, backups and wallet database; a second
process on the directory is refused; signals stop it or reopen its log; bad
options are refused with their messages; old backups rotate, a damaged
database directory is moved aside, a sound wallet salvages on request, a
half wallet is reported with what its salvage kept and a wallet beyond
salvage is reported."""

import calendar
import errno
import fcntl
import os
import re
import shutil
import signal
import time

from tavrind_node import Tavrind, check, parse_args, wait_until

BUILDDIR = parse_args().builddir


def test_runs_and_stops():
    # tavrin.conf is a dangling link here, so it cannot be read: the line
    # saying so must reach the test network's log, not open the main network's.
    node = Tavrind(BUILDDIR, "run", conf_lines=None,
                   extra_args=["-rpcuser=u", "-rpcpassword=a-password-long-enough-0123456789"])
    os.symlink(os.path.join(node.root, "nowhere"), os.path.join(node.datadir, "tavrin.conf"))
    try:
        node.start()
        log = node.log()
        for line in ("AppInit2 : parameter interaction: -bind set -> setting -listen=1\n",
                     "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
                     "Tavrin version v", "Using OpenSSL version OpenSSL 3",
                     "Used data directory %s\n" % node.netdir,
                     "ReadConfigFile : cannot read %s" % os.path.join(node.datadir, "tavrin.conf"),
                     "Bound to 127.0.0.1:%d\n" % node.port):
            check(line in log, "debug.log lacks %r:\n%s" % (line, log))
        check("Failed to create backup" not in log, "a first start has no wallet to back up:\n%s" % log)
        # The build's own date: configured before the binary was linked, and
        # not a year before.
        stamp = re.search(r"Tavrin version v\S+ \((\w{3} \d{2} \d{4}, \d\d:\d\d:\d\d)\)\n", log)
        check(stamp, "no version line with a date:\n%s" % log)
        built = calendar.timegm(time.strptime(stamp.group(1), "%b %d %Y, %H:%M:%S"))
        linked = os.stat(node.binary).st_mtime
        check(linked - 366 * 86400 < built <= linked, "build date %s for a binary of %s" % (stamp.group(1), time.ctime(linked)))
        check(not os.path.exists(os.path.join(node.datadir, "debug.log")), "a debug.log in the main network's directory")
        for sub in ("backups", "database"):
            check(os.path.isdir(os.path.join(node.netdir, sub)), sub + " is missing")

        with open(os.path.join(node.netdir, ".lock"), "r+") as f:
            try:
                fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                raise AssertionError("the data directory's lock could be taken while tavrind runs")
            except OSError as e:
                check(e.errno in (errno.EACCES, errno.EAGAIN), "unexpected lock error %s" % e)

        second = Tavrind(BUILDDIR, "second")
        try:
            second.datadir, second.port, second.rpcport = node.datadir, node.port, node.rpcport
            code, _, err = second.run(["-rpcuser=u", "-rpcpassword=a-password-long-enough-0123456789"])
            check(code == 1, "the second process exited with %s" % code)
            expected = "Error: Cannot obtain a lock on data directory %s. Tavrin is probably already running." % node.netdir
            check(expected in err, "stderr of the second process: %r" % err)
        finally:
            second.cleanup()

        # After a hang-up the next line goes to a new file where the old was.
        os.rename(node.log_path, node.log_path + ".1")
        node.signal(signal.SIGHUP)
        # Taken once no thread has it pending: the default action would have
        # ended the process then, before it answered another call.
        wait_until(lambda: not node.signal_pending(signal.SIGHUP), 30, "tavrind to take SIGHUP")
        status, _, _ = node.call("getblockcount",
                                 headers={"Authorization": node.auth_header("u", "a-password-long-enough-0123456789")})
        check(status == 200, "getblockcount after SIGHUP: HTTP %s" % status)
        check(node.process.poll() is None, "SIGHUP stopped the node")
        code = node.stop()
        check(code == 0, "SIGTERM ended tavrind with %s: %s" % (code, node.stderr()))
        check("Shutdown : done\n" in node.log(), "no new debug.log with the shutdown: %r" % node.log())
        with open(node.log_path + ".1") as f:
            old = f.read()
        # The refused second process wrote its own teardown there, before.
        check(old.count("Shutdown : done") == 1, "the moved log was written after the hang-up: %r" % old[-300:])
    finally:
        node.cleanup()


def test_without_wallet_and_in_working_directory():
    node = Tavrind(BUILDDIR, "nowallet", extra_args=["-disablewallet"])
    try:
        node.start()
        for sub in ("backups", "database"):
            check(not os.path.exists(os.path.join(node.netdir, sub)), sub + " exists with -disablewallet")
        check(node.stop() == 0, "tavrind -disablewallet did not stop cleanly")

        # An empty -datadir is the working directory.
        args = [a for a in node.args() if not a.startswith("-datadir=")] + ["-datadir="]
        os.remove(node.log_path)
        node.start(args=args, cwd=node.datadir)
        check("Used data directory %s\n" % os.path.realpath(node.netdir) in node.log(), "-datadir= is not the working directory")
        code = node.stop()
        check(code == 0, "tavrind -datadir= ended with %s: %s" % (code, node.stderr()))
    finally:
        node.cleanup()


def test_refusals():
    node = Tavrind(BUILDDIR, "refusals")
    long_comments = ["-uacomment=" + "c" * 20] * 20
    netdir = node.netdir
    cases = [
        (["-socks=5"], "Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, "
                       "only SOCKS5 proxies are supported."),
        (["-paytxfee=abc"], "Invalid amount for -paytxfee=<amount>: 'abc'"),
        (["-mininput=x"], "Invalid amount for -mininput=<amount>: 'x'"),
        (["-wallet=../w.dat"], "Wallet ../w.dat resides outside data directory %s." % netdir),
        (["-wallet="], "Wallet  resides outside data directory %s." % netdir),
        (["-wallet=."], "Wallet . resides outside data directory %s." % netdir),
        (["-wallet=.."], "Wallet .. resides outside data directory %s." % netdir),
        (["-onlynet=foo"], "Unknown network specified in -onlynet: 'foo'"),
        (["-proxy=proxy.invalid"], "Invalid -proxy address: 'proxy.invalid'"),
        (["-dns=0", "-bind=bind.invalid"], "Cannot resolve -bind address: 'bind.invalid'"),
        (["-dns=0", "-externalip=external.invalid"], "Cannot resolve -externalip address: 'external.invalid'"),
        (["-reservebalance=x"], "Invalid amount for -reservebalance=<amount>"),
        (long_comments, "Total length of network version string 456 exceeds maximum of 256 characters. "
                        "Reduce the number and/or size of uacomments."),
        (["-masternodepaymentskey=x"], "Unable to sign masternode payment winner, wrong key?"),
    ]
    try:
        for extra, text in cases:
            code, _, err = node.run(extra)
            check(code == 1, "%s: exit code %s, stderr %r" % (extra[-1], code, err))
            # A message that says "Error: " itself gets no second caption.
            shown = text if text.startswith("Error: ") else "Error: " + text
            check(shown in err and "Error: Error:" not in err, "%s: stderr %r" % (extra[-1], err))
        check(not os.path.exists(os.path.join(netdir, "backups", "w.dat")), "a refused wallet name was used")

        code, _, err = node.run(args=[node.binary, "-datadir=" + os.path.join(node.root, "missing"), "-dnsseed=0",
                                      "-upnp=0", "-discover=0"])
        check(code == 1 and 'Error: Specified data directory "%s" does not exist.' % os.path.join(node.root, "missing")
              in err, "missing data directory: %s %r" % (code, err))
        code, out, _ = node.run(["-?"])
        check(code == 1 and out.startswith("Options:\n"), "help: %s %r" % (code, out[:40]))

        # Warnings only.
        node.start(["-paytxfee=0.25000001", "-debugnet"])
        check(node.stop() == 0, "tavrind stopped badly after warnings")
        err = node.stderr()
        # A message that names its kind itself gets no second caption.
        for text in ("Warning: -paytxfee is set very high!",
                     "Warning: Deprecated argument -debugnet ignored, use -debug=net"):
            check(text in err, "stderr lacks %r: %r" % (text, err))
        check("Warning: Warning:" not in err, "a doubled caption: %r" % err)
    finally:
        node.cleanup()


def test_backups_and_damaged_database():
    node = Tavrind(BUILDDIR, "backups")
    backups = os.path.join(node.netdir, "backups")
    os.makedirs(backups)
    names = ["wallet.dat.2020-01-01-00.%02d" % i for i in range(11)]
    for i, name in enumerate(names):
        path = os.path.join(backups, name)
        with open(path, "w") as f:
            f.write(name)
        os.utime(path, (1577836800 + i * 60, 1577836800 + i * 60))
    # A log file the library cannot recover.
    os.makedirs(os.path.join(node.netdir, "database"))
    with open(os.path.join(node.netdir, "database", "log.0000000001"), "wb") as f:
        f.write(b"\xde\xad\xbe\xef" * 4096)
    # Berkeley DB 5.3 keeps its log buffer when recovery fails in the open
    # (its leak, not ours); the sanitizer build is told so for this run only.
    suppressions = os.path.join(node.root, "lsan.supp")
    with open(suppressions, "w") as f:
        f.write("leak:libdb_cxx-5.3.so\n")
    node.env_extra["LSAN_OPTIONS"] = "suppressions=" + suppressions
    try:
        node.start(["-createwalletbackups=0"])
        code = node.stop()
        check(code == 0, "tavrind with a damaged database ended with %s: %s %s" % (code, node.stderr(), node.log()[-2000:]))
        check(sorted(os.listdir(backups)) == names, "-createwalletbackups=0 touched the backups")
        moved = [d for d in os.listdir(node.netdir) if d.startswith("database.") and d.endswith(".bak")]
        check(len(moved) == 1, "the damaged database was not moved aside: %s" % os.listdir(node.netdir))
        check("Moved old %s" % os.path.join(node.netdir, "database") in node.log(), "no line on the moved database")
        check(os.path.isdir(os.path.join(node.netdir, "database")), "no fresh database directory")

        # The first start made wallet.dat: this one backs it up as the newest
        # and keeps the nine newest old ones.
        node.env_extra.clear()
        node.start()
        code = node.stop()
        check(code == 0, "tavrind ended with %s: %s" % (code, node.stderr()[-3000:]))
        kept = sorted(os.listdir(backups))
        new = [name for name in kept if name not in names]
        check(len(new) == 1 and new[0].startswith("wallet.dat.") and sorted(names[2:] + new) == kept,
              "rotation kept %s" % kept)
        for name in names[:2]:
            check('Old backup deleted: "%s"' % os.path.join(backups, name) in node.log(), "the deletion is not logged")
    finally:
        node.cleanup()


def test_unsalvageable_wallet():
    # Asked for or not, a salvage that fails ends start-up with its message.
    for extra in (["-salvagewallet"], []):
        node = Tavrind(BUILDDIR, "salvage")
        os.makedirs(node.netdir)
        with open(os.path.join(node.netdir, "wallet.dat"), "wb") as f:
            f.write(b"not a database file " * 1000)
        try:
            code, _, err = node.run(extra)
            check(code == 1 and "Error: wallet.dat corrupt, salvage failed" in err, "%s: %s %r" % (extra, code, err))
        finally:
            node.cleanup()


def test_salvaged_wallets():
    node = Tavrind(BUILDDIR, "salvaged")
    wallet = os.path.join(node.netdir, "wallet.dat")
    try:
        # -salvagewallet on a sound wallet: the keys are salvaged, start-up
        # goes on and rescans.
        node.start()
        address = node.rpc("getnewaddress")
        check(node.stop() == 0, "tavrind stopped badly")
        node.start(["-salvagewallet"])
        log = node.log()
        check("Salvage(aggressive) found" in log, "no salvage was made")
        check("-salvagewallet=1 -> setting -rescan=1" in log, "no rescan was asked for")
        check(node.rpc("validateaddress", address)["ismine"], "the salvaged wallet lost its key")
        check(node.stop() == 0, "tavrind stopped badly after -salvagewallet")

        # Half a wallet file: start-up ends saying what the salvage kept; the
        # next start runs on what was kept, its key pool without the keys lost.
        with open(wallet, "rb") as f:
            content = f.read()
        with open(wallet, "wb") as f:
            f.write(content[:len(content) // 2])
        code, _, err = node.run()
        check(code == 1 and "Error: wallet.dat corrupt, salvage failed\nThe damaged file is saved as wallet." in err,
              "a half wallet: %s %r" % (code, err))
        kept = re.search(r"the new wallet.dat holds the (\d+) records that could be read from it, (\d+) of them "
                         r"private keys\.", err)
        check(kept and int(kept.group(2)) > 0, "the message does not say what was kept: %r" % err)
        check("Error: Error" not in err and "Warning: Warning" not in err, "a doubled caption: %r" % err)
        node.start()
        for _ in range(3):
            node.rpc("getnewaddress")
        check(node.stop() == 0, "tavrind stopped badly on the salvaged wallet")
    finally:
        node.cleanup()


def main():
    for test in (test_runs_and_stops, test_without_wallet_and_in_working_directory, test_refusals,
                 test_backups_and_damaged_database, test_unsalvageable_wallet, test_salvaged_wallets):
        test()
        print(test.__name__, "passed")


if __name__ == "__main__":
    main()
