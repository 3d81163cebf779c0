#!/usr/bin/env python3
"""The secure-messaging commands over HTTP between two test-only nodes on
127.0.0.1, A connected to B, with messaging on. Replies are read keeping
member order and repeats.

- Control: B is switched off and on; its index is rebuilt from the bucket
  files, where this script put a message (made here from the byte layout)
  for an address of B's whose receive flag was off; smsgscanbuckets files
  it once the flag is on. B learns the key of A's spend only through
  smsgscanchain, as the blocks reach it while messaging is off.
- Keys: smsggetpubkey of own, learned and unknown addresses; smsgaddkey of
  B's keys on A and its refusals; smsglocalkeys in every mode, its lines
  built here from B's smsg.ini and labels.
- Mail: a signed message, anonymous ones to addresses that do and do not
  take them, a text of invalid UTF-8 and control bytes, the inbox's unread
  marks, the outbox, clearing, and a text one byte too long.
- Buckets: the stats against the files (their XXH32 hash computed here),
  then the dump.
- smsgdisable on B while a message from A is being filed returns under a
  watchdog, and B still receives afterwards.
"""

import json
import os
import re
import secrets
import sys
import threading
import time

import tavrin_p2p as p2p
from chain_oracle import base58check, base58check_decode, hash160
from smsg_peer import inbox_texts, messages
from testonly_node import TestOnlyNode, as_lists, check, parse_args, wait_until

sys.path.insert(0, os.path.join(p2p.SOURCE_DIR, "src", "test", "smsg"))
import smsg_check  # noqa: E402

import crypter_check  # noqa: E402 (beside smsg_check: the curve arithmetic)

TIME_RE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}$")
# How long a message may take from a send on A to B's inbox: a proof of
# work pass (2 s) and a few rounds of the peers' send passes, on a busy
# machine under the sanitizers.
DELIVERY = 120


def call_raw(node, body):
    """The reply of a request whose body is given as bytes."""
    conn = node.connection()
    try:
        conn.request("POST", "/", body, {"Authorization": node.auth_header(), "Content-Type": "application/json"})
        raw = conn.getresponse().read()
    finally:
        conn.close()
    # Strict: a reply that is not UTF-8 fails here.
    return as_lists(json.loads(raw.decode("utf-8"), object_pairs_hook=list))


def local_time(t):
    return time.strftime("%Y-%m-%d %H:%M:%S %z", time.localtime(t))


def readable(n):
    for unit, size in (("TB", 1 << 40), ("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= size:
            return "%.2f %s" % (n / size, unit)
    return "%d B" % n


def key_text(node, address):
    """The base58 text of the address's public key, from validateaddress."""
    return smsg_check.b58(bytes.fromhex(node.rpc("validateaddress", address)["pubkey"]))


def bucket_totals(node):
    reply = node.rpc_lists("smsgbuckets")
    check(reply[-1][0] == "total", "stats: %r" % reply)
    return dict(reply[-1][1])


def check_message(value, fields, what):
    check([name for name, _ in value] == fields, "%s: members %r" % (what, value))
    got = dict(value)
    for name in ("received", "sent"):
        if name in got:
            check(TIME_RE.match(got[name]), "%s: %s %r" % (what, name, got[name]))
    return got


def control_and_scans(a, b, addresses, quiet, sender, sender_secret, version):
    """B off while A makes its chain and this script adds a bucket file."""
    check(b.rpc_lists("smsglocalkeys", "recv", "-", quiet) ==
          [["result", "Success."], ["key", quiet + " Receive off,Anon on"]], "recv - quiet")
    check(b.rpc_lists("smsgdisable") == [["result", "Disabled secure messaging."]], "smsgdisable")
    check(b.rpc_error("smsgdisable") == (-1, "Secure messaging is already disabled."), "disable again")

    now = int(time.time())
    pubkey = b.rpc("validateaddress", quiet)["pubkey"]
    message = smsg_check.with_proof_of_work(smsg_check.encrypt(pubkey, sender_secret.hex(), version,
                                                               b"Written into the store.", now))
    store = os.path.join(b.netdir, "smsgStore")
    os.makedirs(store, exist_ok=True)
    with open(os.path.join(store, "%d_01.dat" % (now // 600 * 600)), "ab") as f:
        f.write(message)

    # A's chain: a payment to an address of A's, then a spend of it, whose
    # input pushes that address's key.
    wait_until(lambda: json.loads(a.call_text("getwork"))["error"] is None, 60, "A to hand out work")
    a.mine_getwork(4)
    spender = a.rpc("getnewaddress")
    a.pay_and_spend(spender)
    height = a.rpc("getblockcount")
    wait_until(lambda: b.rpc("getblockcount") == height, 60, "B to reach A's height")

    check(b.rpc_lists("smsgenable") == [["result", "Enabled secure messaging."]], "smsgenable")
    check(b.rpc_error("smsgenable") == (-1, "Secure messaging is already enabled."), "enable again")
    totals = bucket_totals(b)
    check(totals == {"buckets": "1", "messages": "1", "size": readable(len(message))}, "rebuilt: %r" % totals)

    not_found = [["result", "Failed."], ["message", "Address not found in wallet or db."]]
    check(b.rpc_lists("smsggetpubkey", spender) == not_found, "B knows the spender's key before the scan")
    check(b.rpc_lists("smsgscanchain") == [["result", "Scan Chain Completed."]], "smsgscanchain")
    check(b.rpc_lists("smsggetpubkey", spender) ==
          [["result", "Success."], ["peer address in DB", spender], ["compressed public key", key_text(a, spender)]],
          "the spender's key after the scan")

    check(messages(b.rpc_lists("smsginbox", "all")) == ([], "0 messages shown."), "filed with the flag off")
    check(b.rpc_lists("smsglocalkeys", "recv", "+", quiet) ==
          [["result", "Success."], ["key", quiet + " Receive on, Anon on"]], "recv + quiet")
    check(b.rpc_lists("smsgscanbuckets") == [["result", "Scan Buckets Completed."]], "smsgscanbuckets")
    shown, result = messages(b.rpc_lists("smsginbox"))
    check(result == "1 messages shown." and len(shown) == 1, "after the rescan: %r" % shown)
    got = check_message(shown[0], ["received", "sent", "from", "to", "text"], "the rescanned message")
    check((got["sent"], got["from"], got["to"], got["text"]) ==
          (local_time(now), sender, quiet, "Written into the store."), "the rescanned message: %r" % got)
    check(b.rpc_lists("smsginbox", "clear") == [["result", "Deleted 1 messages."]], "clear B's inbox")
    check(messages(b.rpc_lists("smsginbox", "all")) == ([], "0 messages shown."), "B's inbox after clear")
    return spender


def keys(a, b, addresses, spender):
    """smsggetpubkey, smsgaddkey and smsglocalkeys."""
    main, anon_off, quiet = addresses[0], addresses[1], addresses[2]
    b_key = key_text(b, main)
    check(b.rpc_lists("smsggetpubkey", main) ==
          [["result", "Success."], ["address in wallet", main], ["compressed public key", b_key]], "B's own key")
    version, _ = base58check_decode(main)
    stranger = base58check(version, hash160(secrets.token_bytes(33)))
    for address, message in ((stranger, "Address not found in wallet or db."), ("notanaddress", "Invalid address."),
                             (main[:-1], "Invalid address.")):
        got = a.rpc_lists("smsggetpubkey", address)
        check(got == [["result", "Failed."], ["message", message]], "smsggetpubkey %s: %r" % (address, got))

    added = [["result", "Added public key to db."]]
    refused = [["result", "Public key not added to db."]]
    cases = [
        ((main, b_key), added),
        ((main, b_key), refused + [["reason", "address is already in db."]]),
        ((anon_off, b_key), refused + [["reason", "publicKey does not match address."]]),
        ((anon_off, "11111"), refused + [["reason", "publicKey is invalid."]]),
        ((anon_off, "0OIl"), refused + [["reason", "publicKey is invalid."]]),
        ((main[:-1], b_key), refused + [["reason", "address is invalid."]]),
        ((anon_off, key_text(b, anon_off)), added),
        ((quiet, key_text(b, quiet)), added),
    ]
    for params, expected in cases:
        got = a.rpc_lists("smsgaddkey", *params)
        check(got == expected, "smsgaddkey %r: %r" % (params, got))
    check(a.rpc_lists("smsggetpubkey", main) ==
          [["result", "Success."], ["peer address in DB", main], ["compressed public key", b_key]], "B's key on A")
    # A's own address is answered from the wallet even when the table has it.
    check(a.rpc_lists("smsgaddkey", spender, key_text(a, spender)) == added, "A's own key into A's table")
    check(a.rpc_lists("smsggetpubkey", spender)[1] == ["address in wallet", spender], "A's own key")

    # The listing in smsg.ini's order, which B's disable wrote.
    with open(os.path.join(b.netdir, "smsg.ini")) as f:
        listed = re.findall(r"^key=([^|\n]+)\|", f.read(), re.M)
    check(set(addresses) <= set(listed), "smsg.ini lists %r" % listed)
    label = {address: b.rpc("getaccount", address) for address in listed}
    flags = {address: [True, True] for address in listed}
    for operation, flag in (("add", "on"), ("rem", "off"), ("a", "on"), ("-", "off")):
        got = b.rpc_lists("smsglocalkeys", "anon", operation, anon_off)
        check(got == [["result", "Success."], ["key", anon_off + " Receive on, Anon " + flag]],
              "anon %s anon_off: %r" % (operation, got))
    flags[anon_off][1] = False
    check(b.rpc_lists("smsglocalkeys", "recv", "r", quiet) ==
          [["result", "Success."], ["key", quiet + " Receive off,Anon on"]], "recv r quiet")
    flags[quiet][0] = False

    def onoff(flag):
        return "on" if flag else "off"

    whitelist = [["key", "%s - %s Anon %s - %s" % (x, key_text(b, x), onoff(flags[x][1]), label[x])]
                 for x in listed if flags[x][0]]
    every = [["key", "%s - %s Receive %sAnon %s - %s" % (x, key_text(b, x), "on,  " if flags[x][0] else "off, ",
                                                         onoff(flags[x][1]), label[x])] for x in listed]
    for params, expected in (((), whitelist), (("whitelist",), whitelist), (("all",), every)):
        got = b.rpc_lists("smsglocalkeys", *params)
        check(got == expected + [["result", "%d keys listed." % len(expected)]],
              "smsglocalkeys %r: %r" % (params, got))
    got = b.rpc_lists("smsglocalkeys", "wallet")
    wallet_lines = sorted("%s - %s - %s" % (x, key_text(b, x), label[x]) for x in listed)
    check(got[-1] == ["result", "%d keys listed from wallet." % len(listed)] and
          sorted(v for _, v in got[:-1]) == wallet_lines, "smsglocalkeys wallet: %r" % got)
    check(b.rpc_lists("smsglocalkeys", "recv", "+", quiet)[0] == ["result", "Success."], "recv + quiet")

    cases = [
        (("recv", "yes", quiet), [["result", "Unknown operation."]]),
        (("anon", "yes", stranger), [["result", "Address not found."]]),
        (("recv", "+", quiet.lower()), [["result", "Address not found."]]),
        (("recv", "+"), [["result", "Too few parameters."], ["expected", "recv <+/-> <address>"]]),
        (("anon",), [["result", "Too few parameters."], ["expected", "anon <+/-> <address>"]]),
        (("Wallet",), [["result", "Unknown Mode."], ["expected", "smsglocalkeys [whitelist|all|wallet|recv <+/-> "
                                                                 "<address>|anon <+/-> <address>]"]]),
    ]
    for params, expected in cases:
        got = b.rpc_lists("smsglocalkeys", *params)
        check(got == expected, "smsglocalkeys %r: %r" % (params, got))
    check(b.rpc_error("smsglocalkeys", "recv", 1, stranger) == (-1, "value is type int, expected str"),
          "a number as the operation")


def mail(a, b, addresses, sender_a):
    main, anon_off = addresses[0], addresses[1]
    check(a.rpc_lists("smsgsend", sender_a, main, "Hello B") == [["result", "Sent."]], "smsgsend")
    wait_until(lambda: "Hello B" in inbox_texts(b), DELIVERY, "the message in B's inbox")
    shown, result = messages(b.rpc_lists("smsginbox"))
    check(result == "1 messages shown." and len(shown) == 1, "unread: %r" % shown)
    got = check_message(shown[0], ["received", "sent", "from", "to", "text"], "B's message")
    check((got["from"], got["to"], got["text"]) == (sender_a, main, "Hello B"), "B's message: %r" % got)
    check(messages(b.rpc_lists("smsginbox")) == ([], "0 messages shown."), "the second unread listing")
    check(messages(b.rpc_lists("smsginbox", "all"))[1] == "1 messages shown.", "all after reading")

    shown, result = messages(a.rpc_lists("smsgoutbox"))
    check(result == "1 sent messages shown." and len(shown) == 1, "A's outbox: %r" % shown)
    got = check_message(shown[0], ["sent", "from", "to", "text"], "A's copy")
    check((got["from"], got["to"], got["text"]) == (sender_a, main, "Hello B"), "A's copy: %r" % got)

    # Anonymous: refused by the address that takes only signed messages.
    # The bucket count tells when both have reached B.
    before = int(bucket_totals(b)["messages"])
    check(a.rpc_lists("smsgsendanon", anon_off, "Not for you") == [["result", "Sent."]], "smsgsendanon anon_off")
    check(a.rpc_lists("smsgsendanon", main, "Anonymous hello") == [["result", "Sent."]], "smsgsendanon main")

    # Invalid UTF-8 (raw bytes the reader keeps) and control bytes.
    text = b"ok \xff\xfe \\u0001\\u0002\\u001f\x7f tab\\t nl\\n \xc3\xa9 end"
    body = (b'{"method": "smsgsend", "id": 1, "params": [' + json.dumps(sender_a).encode() + b", " +
            json.dumps(main).encode() + b', "' + text + b'"]}')
    reply = call_raw(a, body)
    check(reply == [["result", [["result", "Sent."]]], ["error", None], ["id", 1]], "the raw send: %r" % reply)
    odd = "ok \u00ff\u00fe \x01\x02\x1f\x7f tab\t nl\n \u00e9 end"

    wait_until(lambda: int(bucket_totals(b)["messages"]) == before + 3, DELIVERY, "three more messages on B")
    wait_until(lambda: odd in inbox_texts(b), DELIVERY, "the odd text in B's inbox")
    reply = call_raw(b, b'{"method": "smsginbox", "params": ["all"], "id": 2}')
    shown, result = messages(reply[0][1])
    got = [dict(m) for m in shown]
    check(sorted(m["text"] for m in got) == sorted(["Hello B", "Anonymous hello", odd]), "B's inbox: %r" % got)
    check([m["from"] for m in got if m["text"] == "Anonymous hello"] == ["anon"], "the anonymous sender")
    check(result == "3 messages shown.", result)

    too_long = a.rpc_lists("smsgsend", sender_a, main, "x" * 4097)
    check(too_long == [["result", "Send failed."], ["error", "Message is too long, 4097 > 4096"]],
          "4097 bytes: %r" % too_long)

    check(b.rpc_lists("smsginbox", "clear") == [["result", "Deleted 3 messages."]], "clear the inbox")
    check(messages(b.rpc_lists("smsginbox", "all")) == ([], "0 messages shown."), "inbox after clear")
    check(a.rpc_lists("smsgoutbox", "clear") == [["result", "Deleted 4 messages."]], "clear the outbox")
    check(messages(a.rpc_lists("smsgoutbox")) == ([], "0 sent messages shown."), "outbox after clear")
    check(a.rpc_lists("smsgoutbox", "unread") == [["result", "Unknown Mode."], ["expected", "[all|clear]."]],
          "outbox unread")
    check(b.rpc_lists("smsginbox", "ALL") == [["result", "Unknown Mode."], ["expected", "[all|unread|clear]."]],
          "inbox ALL")


def buckets(b):
    """The stats against the files, then the dump."""
    store = os.path.join(b.netdir, "smsgStore")
    reply = b.rpc_lists("smsgbuckets", "stats")
    check([name for name, _ in reply] == ["bucket"] * (len(reply) - 1) + ["total"], "stats: %r" % reply)
    count = size = 0
    times = []
    for _, value in reply[:-1]:
        check([n for n, _ in value] == ["bucket", "time", "no. messages", "hash", "last changed", "file size"],
              "a bucket: %r" % value)
        got = dict(value)
        times.append(int(got["bucket"]))
        with open(os.path.join(store, "%s_01.dat" % got["bucket"]), "rb") as f:
            data = f.read()
        tokens, digest, _ = smsg_check.bucket_summary(data)
        check(got["time"] == local_time(int(got["bucket"])) and TIME_RE.match(got["last changed"]), "times %r" % got)
        check((got["no. messages"], got["hash"], got["file size"]) == (str(tokens), str(digest), readable(len(data))),
              "bucket %s: %r against %d tokens, hash %d" % (got["bucket"], got, tokens, digest))
        count += tokens
        size += len(data)
    check(times == sorted(times) and times, "bucket times %r" % times)
    check(dict(reply[-1][1]) == {"buckets": str(len(times)), "messages": str(count), "size": readable(size)},
          "totals %r" % reply[-1][1])
    check(list(dict(reply[-1][1])) == ["buckets", "messages", "size"], "total's members")

    check(b.rpc_lists("smsgbuckets", "dump") == [["result", "Removed all buckets."]], "dump")
    check(not [f for f in os.listdir(store) if f.endswith("_01.dat")], "files left: %r" % os.listdir(store))
    check(b.rpc_lists("smsgbuckets") == [["total", [["buckets", "0"], ["messages", "0"], ["size", "0 B"]]]],
          "stats after the dump")
    check(b.rpc_lists("smsgbuckets", "Stats") == [["result", "Unknown Mode."], ["expected", "[stats|dump]."]], "Stats")


def disable_while_filing(a, b, main, sender_a):
    """B's disable (3 s and more under cs_main and B's wallet lock) starts
    as soon as a bunch from A reaches B. Its message is for an address of
    A's, so B tries it against each of its some 300 own addresses, which
    takes a while, and the disable waits for the engine's lock that filing
    holds. A watchdog fails the test instead of hanging on a deadlock. A try
    whose filing had ended before the disable was asked for proves nothing
    and is made again. A message for B sent afterwards still arrives."""
    batch = json.dumps([{"method": "getnewaddress", "params": [], "id": i} for i in range(300)]).encode()
    check(all(reply[1] == ["error", None] for reply in call_raw(b, batch)), "300 new addresses")
    overlapped = False
    for attempt in range(3):
        logged = len(b.log())
        check(a.rpc_lists("smsgsend", sender_a, a.rpc("getnewaddress"), "Elsewhere %d" % attempt) ==
              [["result", "Sent."]], "a send")
        arrived = b.wait_for_log(r"smsgMsg vchData\.size\(\) \d+\.\n", DELIVERY, start=logged)
        filed_already = re.search(r"Hashed \d+ messages", b.log()[logged + arrived.end():]) is not None
        outcome = []
        caller = threading.Thread(target=lambda: outcome.append(b.rpc_lists("smsgdisable")), daemon=True)
        caller.start()
        caller.join(90)
        check(not caller.is_alive(), "smsgdisable did not return while a message was being filed")
        check(outcome == [[["result", "Disabled secure messaging."]]], "smsgdisable: %r" % outcome)
        check(b.rpc_lists("smsgenable") == [["result", "Enabled secure messaging."]], "enabled again")
        if not filed_already:
            overlapped = True
            break
    check(overlapped, "every filing had ended before the disable was asked for")
    check(a.rpc_lists("smsgsend", sender_a, main, "After the disable") == [["result", "Sent."]], "the last send")
    wait_until(lambda: "After the disable" in inbox_texts(b), DELIVERY, "the last message in B's inbox")


def main():
    builddir = parse_args().builddir
    b = TestOnlyNode(builddir, "smsg_rpc_b", extra_args=["-staking=0", "-debug=smessage"])
    a = None
    try:
        b.start()
        addresses = [b.rpc("getnewaddress", "inbox"), b.rpc("getnewaddress"), b.rpc("getnewaddress", "quiet")]
        version, _ = base58check_decode(addresses[0])
        sender_secret = secrets.token_bytes(32)
        sender = base58check(version, hash160(crypter_check.public_key(sender_secret, True)))
        a = TestOnlyNode(builddir, "smsg_rpc_a", extra_args=["-staking=0", "-debug=smessage",
                                                             "-connect=127.0.0.1:%d" % b.port])
        a.start()
        spender = control_and_scans(a, b, addresses, addresses[2], sender, sender_secret, version)
        keys(a, b, addresses, spender)
        sender_a = a.rpc("getnewaddress")
        mail(a, b, addresses, sender_a)
        buckets(b)
        disable_while_filing(a, b, addresses[0], sender_a)
    finally:
        for node in (a, b):
            if node is not None:
                node.stop_and_cleanup()
    print("smsg_rpc_test: OK")


if __name__ == "__main__":
    main()
