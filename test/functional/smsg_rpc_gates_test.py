#!/usr/bin/env python3
"""The secure-messaging commands' gates and options over HTTP, against a
test-only node: the thirteen usage texts, then the refusals in their order
(usage, messaging state, the wallet lock, parameter kinds), smsgoptions in
every mode and value word (also while messaging is off), parameters of 1 MiB,
smsgdisable and smsgenable twice each, and the commands of a node started
with -disablewallet. Replies are read keeping member order and repeats.
"""

from testonly_node import TestOnlyNode, check, parse_args

USAGE = {
    "smsgenable": "smsgenable \nEnable secure messaging.",
    "smsgdisable": "smsgdisable \nDisable secure messaging.",
    "smsgoptions": "smsgoptions [list|set <optname> <value>]\nList and manage options.",
    "smsgscanchain": "smsgscanchain \nLook for public keys in the block chain.",
    "smsgscanbuckets": "smsgscanbuckets \nForce rescan of all messages in the bucket store.",
    "smsglocalkeys": "smsglocalkeys [whitelist|all|wallet|recv <+/-> <address>|anon <+/-> <address>]\n"
                     "List and manage keys.",
    "smsgaddkey": "smsgaddkey <address> <pubkey>\nAdd address, pubkey pair to database.",
    "smsggetpubkey": "smsggetpubkey <address>\nReturn the base58 encoded compressed public key for an address.\n"
                     "Tests localkeys first, then looks in public key db.\n",
    "smsgsend": "smsgsend <addrFrom> <addrTo> <message>\nSend an encrypted message from addrFrom to addrTo.",
    "smsgsendanon": "smsgsendanon <addrTo> <message>\nSend an anonymous encrypted message to addrTo.",
    "smsginbox": "smsginbox [all|unread|clear]\nDecrypt and display all received messages.\n"
                 "Warning: clear will delete all messages.",
    "smsgoutbox": "smsgoutbox [all|clear]\nDecrypt and display all sent messages.\n"
                  "Warning: clear will delete all sent messages.",
    "smsgbuckets": "smsgbuckets [stats|dump]\nDisplay some statistics.",
}
# Parameter counts each command takes, lowest and highest.
COUNTS = {
    "smsgenable": (0, 0), "smsgdisable": (0, 0), "smsgoptions": (0, 3), "smsgscanchain": (0, 0),
    "smsgscanbuckets": (0, 0), "smsglocalkeys": (0, 3), "smsgaddkey": (2, 2), "smsggetpubkey": (1, 1),
    "smsgsend": (3, 3), "smsgsendanon": (2, 2), "smsginbox": (0, 1), "smsgoutbox": (0, 1), "smsgbuckets": (0, 1),
}
# Commands refused while messaging is off; a number in every position, so
# the refusal shows the state is tested before the parameters' kinds.
NEED_MESSAGING = ["smsgscanchain", "smsgscanbuckets", "smsglocalkeys", "smsgaddkey", "smsggetpubkey", "smsgsend",
                  "smsgsendanon", "smsginbox", "smsgoutbox", "smsgbuckets"]
WALLET_COMMANDS = ["smsglocalkeys", "smsgsend", "smsgsendanon", "smsginbox", "smsgoutbox", "smsgscanbuckets"]
DISABLED = (-1, "Secure messaging is disabled.")
LOCKED = (-1, "Wallet is locked.")
TYPE_ERROR = (-1, "value is type int, expected str")
MIB = "x" * (1 << 20)


def numbers(method, count=None):
    lo, _ = COUNTS[method]
    return [7] * (lo if count is None else count)


def usages(node):
    """Every usage text: for a count outside the range, whatever the kinds
    of the parameters."""
    for method, (lo, hi) in COUNTS.items():
        for params in ([7] * (hi + 1), [7] * (lo - 1) if lo else None):
            if params is None:
                continue
            got = node.rpc_error(method, *params)
            check(got == (-1, USAGE[method]), "%s%r: %r" % (method, params, got))


def options(node, enabled):
    """smsgoptions in every mode: the listing, each value word on each flag,
    and the answers that change nothing."""
    def listing(recv, anon):
        return [["option", "newAddressRecv = %s" % recv], ["option", "newAddressAnon = %s" % anon],
                ["result", "Success."]]

    check(node.rpc_lists("smsgoptions") == listing("true", "true"), "the first listing")
    check(node.rpc_lists("smsgoptions", "list", "extra", "ignored") == listing("true", "true"), "list with extras")
    words = [("+", "true"), ("-", "false"), ("on", "true"), ("off", "false"), ("true", "true"), ("false", "false"),
             ("1", "true"), ("0", "false")]
    for option in ("newAddressRecv", "newAddressAnon"):
        for word, value in words:
            got = node.rpc_lists("smsgoptions", "set", option, word)
            check(got == [["set option", "%s = %s" % (option, value)]], "set %s %s: %r" % (option, word, got))
            other = "true"
            expected = listing(value, other) if option == "newAddressRecv" else listing(other, value)
            check(node.rpc_lists("smsgoptions") == expected, "listing after set %s %s" % (option, word))
        node.rpc_lists("smsgoptions", "set", option, "on")
    node.rpc_lists("smsgoptions", "set", "newAddressAnon", "off")
    unknown_mode = [["result", "Unknown Mode."], ["expected", "smsgoption [list|set <optname> <value>]"]]
    cases = [
        (("set", "newAddressRecv", "yes"), [["result", "Unknown value."]]),
        (("set", "newAddressRecv", "ON"), [["result", "Unknown value."]]),
        (("set", "newAddressRecv", "2"), [["result", "Unknown value."]]),
        (("set", "newaddressrecv", "on"), [["result", "Option not found."]]),
        (("set", "scanIncoming", "nonsense"), [["result", "Option not found."]]),
        (("set", MIB, "on"), [["result", "Option not found."]]),
        (("set", "newAddressRecv", MIB), [["result", "Unknown value."]]),
        (("set", "newAddressRecv"), [["result", "Too few parameters."], ["expected", "set <optname> <value>"]]),
        (("List",), unknown_mode),
        ((MIB,), unknown_mode),
    ]
    for params, expected in cases:
        got = node.rpc_lists("smsgoptions", *params)
        check(got == expected, "smsgoptions %r (messaging %s): %r" % (params[:3], enabled, got))
    check(node.rpc_lists("smsgoptions") == listing("true", "false"), "the failed sets changed a flag")
    node.rpc_lists("smsgoptions", "set", "newAddressAnon", "on")
    # Both the name and the value are read before either is looked at.
    check(node.rpc_error("smsgoptions", "set", "nonsense", 1) == TYPE_ERROR, "a number as the value word")
    check(node.rpc_error("smsgoptions", 1) == TYPE_ERROR, "a number as the mode")


def huge_parameters(node, address):
    """1 MiB in each text position gets the answer of any bad text."""
    cases = [
        ("smsgaddkey", (MIB, "x"), [["result", "Public key not added to db."], ["reason", "address is invalid."]]),
        ("smsgaddkey", (address, MIB), [["result", "Public key not added to db."], ["reason", "publicKey is invalid."]]),
        ("smsggetpubkey", (MIB,), [["result", "Failed."], ["message", "Invalid address."]]),
        ("smsglocalkeys", ("recv", "+", MIB), [["result", "Address not found."]]),
        ("smsglocalkeys", (MIB,), [["result", "Unknown Mode."], ["expected", USAGE["smsglocalkeys"].split("\n")[0]]]),
        ("smsginbox", (MIB,), [["result", "Unknown Mode."], ["expected", "[all|unread|clear]."]]),
        ("smsgbuckets", (MIB,), [["result", "Unknown Mode."], ["expected", "[stats|dump]."]]),
        ("smsgsend", (address, address, MIB),
         [["result", "Send failed."], ["error", "Message is too long, 1048576 > 4096"]]),
        ("smsgsend", (MIB, address, "hi"), [["result", "Send failed."], ["error", "Invalid addressFrom."]]),
        ("smsgsendanon", (MIB, "hi"), [["result", "Send failed."], ["error", "Invalid addressTo."]]),
    ]
    for method, params, expected in cases:
        got = node.rpc_lists(method, *params)
        check(got == expected, "%s with 1 MiB: %r" % (method, got))


def main():
    builddir = parse_args().builddir
    node = TestOnlyNode(builddir, "smsg_gates")
    bare = TestOnlyNode(builddir, "smsg_nowallet", extra_args=["-disablewallet"])
    try:
        node.start()
        address = node.rpc("getnewaddress")

        usages(node)
        options(node, True)
        huge_parameters(node, address)
        # The kinds are read only once usage and state passed.
        for method in NEED_MESSAGING:
            lo, hi = COUNTS[method]
            if hi == 0:
                continue
            got = node.rpc_error(method, *([7] * max(lo, 1)))
            check(got == TYPE_ERROR, "%s with numbers: %r" % (method, got))
        check(node.rpc_error("smsgenable") == (-1, "Secure messaging is already enabled."), "enable while on")

        check(node.rpc_lists("smsgdisable") == [["result", "Disabled secure messaging."]], "smsgdisable")
        check(node.rpc_error("smsgdisable") == (-1, "Secure messaging is already disabled."), "disable while off")
        usages(node)
        for method in NEED_MESSAGING:
            got = node.rpc_error(method, *numbers(method))
            check(got == DISABLED, "%s while off: %r" % (method, got))
        options(node, False)
        check(node.rpc_lists("smsgenable") == [["result", "Enabled secure messaging."]], "smsgenable")
        check(node.rpc_error("smsgenable") == (-1, "Secure messaging is already enabled."), "enable again")

        # Locked: the lock comes after the state and before the kinds.
        check(node.rpc("encryptwallet", "gates pass").startswith("wallet encrypted"), "encryptwallet")
        check(node.process.wait(timeout=120) == 0, "the exit after encryptwallet")
        node.start()
        for method, params in (("smsginbox", ()), ("smsginbox", (7,)), ("smsginbox", ("clear",)),
                               ("smsgoutbox", (7,)), ("smsgoutbox", ("clear",)), ("smsgscanbuckets", ())):
            got = node.rpc_error(method, *params)
            check(got == LOCKED, "%s%r locked: %r" % (method, params, got))
        # Sending is no command of the locked wallet's refusals: its engine says why.
        got = node.rpc_lists("smsgsendanon", address, "hi")
        check(got == [["result", "Send failed."],
                      ["error", "Wallet is locked, wallet must be unlocked to send and recieve messages."]],
              "smsgsendanon locked: %r" % got)
        check(node.rpc_lists("smsgdisable") == [["result", "Disabled secure messaging."]], "smsgdisable locked")
        for method in ("smsginbox", "smsgoutbox", "smsgscanbuckets"):
            check(node.rpc_error(method) == DISABLED, "%s off and locked" % method)

        # Without a wallet: the wallet's commands are unknown, the rest answer.
        bare.start()
        for method in WALLET_COMMANDS:
            got = bare.rpc_error(method, *numbers(method))
            check(got == (-32601, "Method not found (disabled)"), "%s without a wallet: %r" % (method, got))
        check(bare.rpc_lists("smsgbuckets") == [["total", [["buckets", "0"], ["messages", "0"], ["size", "0 B"]]]],
              "smsgbuckets without a wallet")
        got = bare.rpc_lists("smsggetpubkey", address)
        check(got == [["result", "Failed."], ["message", "Address not found in wallet or db."]], "getpubkey: %r" % got)
        got = bare.rpc_lists("smsgaddkey", address, "1111")
        check(got == [["result", "Public key not added to db."], ["reason", "publicKey is invalid."]],
              "smsgaddkey without a wallet: %r" % got)
        check(bare.rpc_lists("smsgscanchain") == [["result", "Scan Chain Completed."]], "scanchain without wallet")
        help_text = bare.rpc("help", "smsginbox")
        check(help_text == USAGE["smsginbox"], "help without a wallet: %r" % help_text)
    finally:
        for n in (node, bare):
            n.stop_and_cleanup()
    print("smsg_rpc_gates_test: OK")


if __name__ == "__main__":
    main()
