#!/usr/bin/env python3
"""The masternode, masternodelist and fogweave commands over HTTP, on
test-only nodes sharing one mock clock: the mining node W (127.0.0.2), which
also watches the list; the hot masternode H (127.0.0.4, -masternode, its
wallet encrypted, no collateral); the cold wallet C (127.0.0.5) holding H's
collateral, with a masternode.conf naming H and a second entry whose output
index is not a number; two masternodes played here (127.0.0.7 and .8) that
only W lists, so its ranks can be compared with Python's. A node with -disablewallet shows which commands need
the wallet. W signs the payment winners. Replies are read keeping member
order and repeated names."""

import os
import secrets
import time

import chain_oracle
import message_signing
import signer_key
import tavrin_p2p as p2p
from funded_node import FundedNode, check, parse_args, wait_for_height, wait_until
from testonly_node import TestOnlyNode, names

BUILDDIR = parse_args().builddir
W_HOST, H_HOST, C_HOST, D_HOST = "127.0.0.2", "127.0.0.4", "127.0.0.5", "127.0.0.6"
PLAYED_HOSTS = ["127.0.0.7", "127.0.0.8"]
NODE_ARGS = ["-debug=masternode", "-staking=0"]
HOT_PASS = "hot pass"
LOCKED = "Error: Please enter the wallet passphrase with walletpassphrase first."


def main():
    w = FundedNode(BUILDDIR, "mnc_w", host=W_HOST,
                   extra_args=NODE_ARGS + ["-debug=net", "-masternodepaymentskey=" + signer_key.secret_text()])
    mn_secret = secrets.randbelow(message_signing.N - 1) + 1
    mn_key = signer_key.secret_text(mn_secret, False)
    h = TestOnlyNode(BUILDDIR, "mnc_h", host=H_HOST,
                     extra_args=NODE_ARGS + ["-masternode", "-masternodeprivkey=" + mn_key])
    h.extra_args += ["-masternodeaddr=%s:%d" % (H_HOST, h.port), "-addnode=%s:%d" % (W_HOST, w.port)]
    c = TestOnlyNode(BUILDDIR, "mnc_c", host=C_HOST,
                     extra_args=NODE_ARGS + ["-addnode=%s:%d" % (W_HOST, w.port),
                                             "-addnode=%s:%d" % (H_HOST, h.port)])
    d = TestOnlyNode(BUILDDIR, "mnc_d", host=D_HOST, extra_args=NODE_ARGS + ["-disablewallet"])
    played = []
    t0 = int(time.time())
    clock = p2p.SharedClock([w, h, c], t0)
    try:
        w.start_on_clock(clock)
        # A winner's score reads the block 577 below its height.
        clock.mine(w, 600)
        while w.rpc("getbalance") < 211000:
            clock.mine(w, 20)

        # -- H with an encrypted wallet; C's address for the collateral.
        h.start()
        check(h.rpc("encryptwallet", HOT_PASS).startswith("wallet encrypted"), "encryptwallet")
        check(h.process.wait(timeout=120) == 0, "H's exit after encryptwallet")
        h.start()
        c.start()
        collateral_address = c.rpc("getnewaddress")
        reward_address = c.rpc("getnewaddress")
        check(c.stop() == 0, "C did not stop")
        played = [p2p.Masternode(host, *coin) for host, coin in zip(PLAYED_HOSTS, w.collaterals(2))]
        txid = w.rpc("sendtoaddress", collateral_address, 70000)
        tx = w.rpc("getrawtransaction", txid, 1)
        index = [o["n"] for o in tx["vout"] if collateral_address in o["scriptPubKey"].get("addresses", [])][0]
        other_key = signer_key.secret_text(secrets.randbelow(message_signing.N - 1) + 1, False)
        with open(os.path.join(c.netdir, "masternode.conf"), "w") as conf:
            conf.write("mn1 %s:%d %s %s %d %s:30\n" % (H_HOST, h.port, mn_key, txid, index, reward_address))
            conf.write("bad %s:%d %s %s x\n" % (H_HOST, h.port, other_key, txid))
        clock.mine(w, 7)
        c.start()
        for node in (h, c):
            wait_for_height(node, w.rpc("getblockcount"), timeout=120)
        wait_until(lambda: c.rpc("getconnectioncount") >= 2, 60, "C's peers")
        # C, synced with an empty list, asks W or H for it: before W lists
        # the played masternodes, so C never learns them.
        asked = c.wait_for_log(r"CMasternodeMan: the list is stale; asking [0-9.]+:(\d+) for it\n", timeout=120)
        (w if int(asked.group(1)) == w.port else h).wait_for_log(r"fweg - Sent 0 masternode entries to ")
        for mn in played:
            peer = p2p.Peer(w.port, magic=p2p.TESTPARAMS_MAGIC, host=W_HOST, source=mn.host, timeout=30.0)
            peer.handshake(timestamp=clock.now)
            logged = len(w.log())
            p2p.announced_until_logged(w, peer, mn.announcement(clock.now), mn.listed_line())
            w.wait_for_log(mn.probed_line(), start=logged)
            peer.close()
        played_keys = ["%s-%d" % (mn.vin.txid[::-1].hex(), mn.vin.n) for mn in played]

        # -- The start of H's own masternode on its locked wallet.
        check(h.rpc_error("masternode", "start") == (-1, "Your wallet is locked, passphrase is required\n"),
              "start without a passphrase")
        check(h.rpc_error("masternode", "start", HOT_PASS, "x") ==
              (-1, "Your wallet is locked, passphrase is required\n"), "start with one parameter too many")
        check(h.rpc("masternode", "start", "wrong") == "incorrect passphrase", "a wrong passphrase")
        started = h.rpc("masternode", "start", HOT_PASS)
        check(started in ("not capable masternode: Could not find suitable coins!",
                          "sync in process. Must wait until client is synced to start."), "start: %r" % started)
        check(h.rpc("getinfo")["unlocked_until"] == 0, "H's wallet left unlocked")
        for word in ("auto", "reset"):
            check(h.rpc_error("fogweave", word) == (-13, LOCKED), "fogweave %s on a locked wallet" % word)

        # -- C announces mn1; H takes it as its own.
        logged = len(h.log())
        check(c.rpc_lists("masternode", "start-alias", "mn1") == [["alias", "mn1"], ["result", "successful"]],
              "start-alias")
        h.wait_for_log(r"EnableHotColdMasterNode\(\) - Enabled!", timeout=120, start=logged)
        status = h.rpc_lists("masternode", "status")
        check(names(status) == ["vin", "service", "status", "pubKeyMasternode", "notCapableReason"], "%r" % status)
        check(status[2][1] == "9", "H's status %r" % status)
        check(status[0][1] == "CTxIn(COutPoint(%s, %d), scriptSig=)" % (txid[:10], index) and
              status[1][1] == "%s:%d" % (H_HOST, h.port), "H's status %r" % status)
        mn_pub = message_signing.public_key(mn_secret, False)
        check(status[3][1] == chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS,
                                                        chain_oracle.hash160(mn_pub)), "H's key address %r" % status)
        key = "%s-%d" % (txid, index)
        wait_until(lambda: w.rpc("masternodelist", "status").get(key) == "ENABLED", 120, "W to list mn1")
        rewards = dict({key: "%s:30" % reward_address}, **{k: "" for k in played_keys})
        check(w.rpc("masternodelist", "reward") == rewards, "the reward share")

        many = c.rpc_lists("masternode", "start-many")
        check(names(many) == ["overall", "detail"], "start-many %r" % many)
        check(many[0][1] == "Successfully started 1 masternodes, failed to start 1, total 2", "%r" % many)
        detail = many[1][1]
        check(names(detail) == ["status", "status"], "detail %r" % detail)
        check(detail[0][1] == [["alias", "mn1"], ["result", "succesful"]], "detail %r" % detail)
        check(names(detail[1][1]) == ["alias", "result", "errorMessage"] and detail[1][1][1][1] == "failed",
              "detail %r" % detail)

        # -- Counts and the list on two nodes; W's ranks as Python has them.
        best = w.rpc("getblockcount")
        block_hash = bytes.fromhex(w.rpc("getblockhash", best - 1))[::-1]
        collaterals = [(bytes.fromhex(txid)[::-1], index)] + [(mn.vin.txid, mn.vin.n) for mn in played]
        ranked = ["%s-%d" % (t[::-1].hex(), n) for t, n in p2p.masternode_ranks(block_hash, collaterals)]
        check(w.rpc_lists("masternodelist", "rank") == [[k, str(i + 1)] for i, k in enumerate(ranked)],
              "W's ranks %r, Python's %r" % (w.rpc_lists("masternodelist", "rank"), ranked))
        check(c.rpc("masternodelist", "rank") == {key: 1}, "C's rank")
        for node, n in ((w, 3), (c, 1)):
            check(node.rpc("masternode", "count") == n, "count")
            check(node.rpc("masternode", "count", "enabled") == n, "count enabled")
            check(node.rpc("masternode", "count", "both") == "%d / %d" % (n, n), "count both")
            check(node.rpc_error("masternode", "count", "a", "b") == (-1, "too many parameters\n"), "count 3")
            check(node.rpc("masternodelist", "addr", key) == {key: "%s:%d" % (H_HOST, h.port)}, "addr")
            check(sorted(node.rpc("masternodelist", "protocol", "60010")) == sorted(([key] + played_keys)[:n]),
                  "protocol")
            check(node.rpc("masternodelist", "protocol", "6001") == {}, "protocol part")
            for mode in ("activeseconds", "reward", "full", "lastseen", "protocol", "pubkey", "rank", "status",
                         "addr", "votes", "lastpaid"):
                check(sorted(node.rpc("masternodelist", mode)) == sorted(([key] + played_keys)[:n]), "mode %s" % mode)
                check(node.rpc("masternodelist", mode, "no such text") == {}, "mode %s filtered" % mode)
                check(list(node.rpc("masternodelist", mode, key[5:20])) == [key], "mode %s by key" % mode)
            check(node.rpc("masternodelist", "pubkey", collateral_address[2:12]) == {key: collateral_address},
                  "pubkey")
            check(node.rpc("masternodelist", "votes", "YAY") == {}, "votes before any")
            full = node.rpc("masternodelist", "full")[key]
            check(full.startswith("   ENABLED 60010 ") and (" %s:%d " % (H_HOST, h.port)) in full, "full %r" % full)
            check(node.rpc("masternode", "list", "status", key) == {key: "ENABLED"}, "list")
            current = node.rpc_lists("masternode", "current")
            check(names(current) == ["IP:port", "protocol", "vin", "pubkey", "lastseen", "activeseconds"], "current")
            known = [("%s:%d" % (H_HOST, h.port), txid)]
            known += [("%s:%d" % (mn.host, mn.port), mn.vin.txid[::-1].hex()) for mn in played]
            check((current[0][1], current[2][1]) in (known if node is w else known[:1]), "current %r" % current)

        # -- Votes.
        check(c.rpc("masternode", "vote-many", "maybe") == "You can only vote 'yay' or 'nay'", "a bad vote word")
        check(c.rpc("masternode", "vote-many", "yay") == "Voted successfully 1 time(s) and failed 1 time(s).",
              "vote-many")
        wait_until(lambda: w.rpc("masternodelist", "votes", "YAY") == {key: "YAY"}, 60, "W to record the vote")
        check(h.rpc("masternode", "vote", "yay") is None, "vote on H")

        # -- Information.
        check(c.call_text("masternode", "enforce").startswith('{"result":4085657524,'), "enforce")
        conf = c.rpc_lists("masternode", "list-conf")
        check(names(conf) == ["masternode", "masternode"], "list-conf %r" % conf)
        check(conf[0][1] == [["alias", "mn1"], ["address", "%s:%d" % (H_HOST, h.port)], ["txHash", txid],
                             ["outputIndex", str(index)]], "list-conf %r" % conf)
        check(mn_key not in c.call_text("masternode", "list-conf"), "list-conf shows a masternode key")
        check(c.rpc("masternode", "outputs") == {txid: str(index)}, "outputs")
        check(c.rpc("masternode", "debug") == "No problems were found", "debug on C")
        check(h.rpc("masternode", "debug") == "masternode started remotely", "debug on H")
        # A block makes W choose and sign the winner of its height + 10.
        clock.mine(w, 1)
        best = w.rpc("getblockcount")
        wait_until(lambda: w.rpc("masternode", "winners")[str(best + 10)] != "", 60, "W's winner")
        mn1_vin = "CTxIn(COutPoint(%s, %d), scriptSig=)" % (txid[:10], index)
        # mn1 pays its reward share to the reward address some of the time.
        payees = {collateral_address: mn1_vin, reward_address: mn1_vin}
        payees.update({chain_oracle.base58check(chain_oracle.TESTNET_PUBKEY_ADDRESS, chain_oracle.hash160(mn.pubkey)):
                       mn.vin.text() for mn in played})
        by_mode = {mode: w.rpc_lists("masternode", "winners", mode) for mode in ("addr", "vin", "other")}
        heights = [str(n) for n in range(best - 10, best + 20)]
        check(names(by_mode["addr"]) == heights == names(by_mode["vin"]), "winners %r" % by_mode)
        check(names(by_mode["other"]) == [n for n in heights if n != str(best + 10)], "winners %r" % by_mode)
        won = dict(by_mode["addr"])[str(best + 10)]
        check(won in payees and dict(by_mode["vin"])[str(best + 10)] == payees[won], "the winner %r" % by_mode)
        check(all(v == "" for n, v in by_mode["addr"] + by_mode["vin"] if n != str(best + 10)), "%r" % by_mode)
        check(w.rpc_lists("masternode", "winners") == by_mode["addr"], "winners' default mode")
        secret = c.rpc("masternode", "genkey")
        version, payload = chain_oracle.base58check_decode(secret)
        check((version, len(payload)) == (signer_key.SECRET_PREFIX, 32), "genkey: %r" % secret)
        check(c.rpc("masternode", "connect", "%s:%d" % (W_HOST, w.port)) == "successfully connected", "connect")
        check(c.rpc("masternode", "connect", "127.0.0.1:%d" % p2p.free_port()) == "error connecting", "connect")
        check(c.rpc_error("masternode", "connect") == (-1, "Masternode address required\n"), "connect")

        # -- Mixing commands.
        payee = w.rpc("getnewaddress")
        sent = w.rpc("fogweave", payee, 1.5)
        check(w.rpc("gettransaction", sent)["txid"] == sent, "the payment")
        check(w.rpc_error("fogweave", payee, 0) == (-3, "Invalid amount"), "amount 0")
        check(w.rpc_error("fogweave", "nonsense", 1) == (-5, "Invalid tavrin address"), "a bad address")
        check(w.rpc_error("fogweave", payee, 100000000) == (-6, "Insufficient funds"), "too much")
        check(w.rpc("fogweave", "reset") == "successfully reset fogweave", "reset")
        h.rpc("walletpassphrase", HOT_PASS, 100)
        check(h.rpc("fogweave", "auto") == "FogWeave is not supported from masternodes", "auto on a masternode")
        h.rpc("walletlock")

        # -- Stop: H stops its own masternode, which then pings no more (its
        # stop ping comes too soon after the announcement to count); C stops
        # mn1 at W (a stop is taken 1800 s after the last refresh), C's own
        # status unchanged.
        w_logged = len(w.log())
        check(h.rpc("masternode", "stop", HOT_PASS) == "successfully stopped masternode", "stop on H")
        w.wait_for_log(r"fweep - ping of CTxIn\(COutPoint\(%s, %d\)" % (txid[:10], index), timeout=60,
                       start=w_logged)
        check(h.rpc("getinfo")["unlocked_until"] == 0, "H's wallet left unlocked by stop")
        check(h.rpc_lists("masternode", "status")[2][1] == "3", "H's status after its stop")
        c_status = c.rpc_lists("masternode", "status")
        check(w.rpc("masternodelist", "status", key) == {key: "ENABLED"}, "H's own stop counted at W")
        clock.set(clock.now + 1900)
        check(c.rpc_lists("masternode", "stop-alias", "mn1") == [["alias", "mn1"], ["result", "successful"]],
              "stop-alias")
        wait_until(lambda: key not in w.rpc("masternodelist", "status", "ENABLED"), 120, "W to drop mn1")
        check(sorted(w.rpc("masternodelist", "status", "ENABLED")) == sorted(played_keys), "W's others")
        check(c.rpc_lists("masternode", "status") == c_status, "C's own status changed")

        # -- Without a wallet.
        d.start()
        for method in ("masternode", "fogweave"):
            check(d.rpc_error(method, "count") == (-32601, "Method not found (disabled)"), method)
        check(d.rpc("masternodelist") == {}, "masternodelist without a wallet")

        for node in (d, c, h, w):
            check(node.stop() == 0, "%s did not stop cleanly" % node.datadir)
    finally:
        for mn in played:
            mn.close()
        for node in (d, c, h, w):
            node.stop_and_cleanup()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
