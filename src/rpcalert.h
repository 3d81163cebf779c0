#ifndef TAVRIN_RPCALERT_H
#define TAVRIN_RPCALERT_H

// The alert command: the holder of the network's alert key issues a signed
// alert from this node. Not thread-safe: it runs under cs_main (and
// cs_wallet), takes cs_vNodes only to hold the peers and sends after
// releasing it.

#include "jsonvalue.h"

// Builds an alert in effect for 365 days from the text, versions, priority,
// id and optional cancel bound, signs it with the DER private key given in
// hex, has the node's own alert processing accept it (which checks it against
// the network's alert key) and offers it to every peer. Failures are plain
// runtime errors: "Unable to sign alert, check private key?\n" and "Failed
// to process alert.\n"; nothing is stored or sent then. The key material is
// wiped when the call ends.
json_spirit::Value sendalert(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCALERT_H
