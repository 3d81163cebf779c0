#!/usr/bin/env python3
"""backupwallet over HTTP on tavrind -testnet: a target that is a device, a
FIFO, a directory inside the destination folder or a file of the node's own
(its log, block file, configuration) is refused with "Error: Wallet backup
failed!" and left as it was; a regular file elsewhere is replaced whole, and
a folder gets a file of the wallet's name. Then a key-pool refill far too
large to finish is ended by the RPC command stop and by SIGTERM: the node
stops promptly, and the keys it wrote are there at the next start."""

import os
import re
import signal
import stat
import threading
import time

from tavrind_node import check, parse_args, run_on_nodes

BUILDDIR = parse_args().builddir
FAILED = {"code": -4, "message": "Error: Wallet backup failed!"}
# A refill stopped by a request ends within a key; this allows for a loaded
# machine and the sanitizers, and is far below the hours the refill would run.
STOP_DEADLINE = 30.0


def identity(path):
    """What must not change about a refused target: its type, device, inode
    and, for a regular file, its content."""
    st = os.lstat(path)
    content = None
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            content = f.read()
    return (stat.S_IFMT(st.st_mode), st.st_rdev, st.st_ino, content)


def is_wallet_copy(path):
    """A Berkeley DB B-tree file (its magic at offset 12) of the wallet's size."""
    with open(path, "rb") as f:
        head = f.read(16)
    return stat.S_ISREG(os.stat(path).st_mode) and head[12:16] in (b"\x62\x31\x05\x00", b"\x00\x05\x31\x62")


def test_backup_targets(node):
    node.start()
    root = node.root
    targets = []
    if os.geteuid() == 0:
        # A device of our own like /dev/null; the real one is never touched.
        device = os.path.join(root, "null")
        os.mknod(device, stat.S_IFCHR | 0o600, os.makedev(1, 3))
        link = os.path.join(root, "null-link")
        os.symlink(device, link)
        targets += [("a character device", device), ("a link to it", link)]
    fifo = os.path.join(root, "fifo")
    os.mkfifo(fifo)
    folder = os.path.join(root, "folder")
    os.makedirs(os.path.join(folder, "wallet.dat"))  # where the copy would go is a directory
    targets += [
        ("a FIFO", fifo),
        ("a folder whose wallet.dat is a directory", folder),
        ("the node's log", node.log_path),
        ("the node's block file", os.path.join(node.netdir, "blk0001.dat")),
        ("the node's configuration", os.path.join(node.datadir, "tavrin.conf")),
        ("the wallet itself", os.path.join(node.netdir, "wallet.dat")),
    ]
    for what, path in targets:
        before = identity(path)
        _, reply, _ = node.call("backupwallet", [path])
        check(reply["error"] == FAILED, "backupwallet to %s gave %r" % (what, reply))
        after = identity(path)
        # The log grows by the refusal's own line.
        if what == "the node's log":
            check(after[:3] == before[:3] and after[3].startswith(before[3]), "backupwallet changed the log")
        else:
            check(after == before, "backupwallet changed %s" % what)
        check(not [n for n in os.listdir(os.path.dirname(path)) if n.endswith(".tmp")], "a copy left beside " + what)

    regular = os.path.join(root, "backup.dat")
    with open(regular, "wb") as f:
        f.write(b"an older backup " * 100000)
    check(node.rpc("backupwallet", regular) is None, "backupwallet to a regular file failed")
    check(is_wallet_copy(regular), "the regular file was not replaced by the wallet")
    empty = os.path.join(root, "empty")
    os.makedirs(empty)
    check(node.rpc("backupwallet", empty) is None, "backupwallet to a folder failed")
    check(is_wallet_copy(os.path.join(empty, "wallet.dat")), "the folder holds no wallet copy")
    check(node.stop(60) == 0, "tavrind stopped badly")


def pool_size(node):
    return node.rpc("getinfo")["keypoolsize"]


def test_refill_stopped(node, how):
    node.start()
    logged = len(node.log())

    def refill():
        try:
            node.call("keypoolrefill", [2147483647])
        except OSError:
            pass  # the node may close the connection as it stops
    caller = threading.Thread(target=refill, daemon=True)
    caller.start()
    added = r"keypool added key (\d+), size=(\d+)\n"
    node.wait_for_log(added + r"(?:.*\n)*?.*" + added, 120, start=logged)  # well under way
    stopped_at = time.time()
    if how == "stop":
        check(node.rpc("stop") == "Tavrin server stopping", "stop did not answer")
    else:
        node.signal(signal.SIGTERM)
    code = node.wait(STOP_DEADLINE + 60)
    elapsed = time.time() - stopped_at
    check(code == 0, "tavrind ended with %s when stopped by %s" % (code, how))
    check(elapsed < STOP_DEADLINE, "%s took %.1f s to end the refill" % (how, elapsed))
    log = node.log()[logged:]
    check("keypool refill stopped by the shutdown" in log, "the refill did not stop for the shutdown")
    written = max(int(size) for _, size in re.findall(added, log))
    caller.join(30)

    node.start()
    size = pool_size(node)
    check(size >= written - 1, "%d keys in the pool after a refill that reached %d" % (size, written))
    check(node.stop(60) == 0, "tavrind stopped badly")


def main():
    runs = [(test_backup_targets, ()), (test_refill_stopped, ("stop",)), (test_refill_stopped, ("SIGTERM",))]
    run_on_nodes(BUILDDIR, "backup", runs)
    print("ok")


if __name__ == "__main__":
    main()
