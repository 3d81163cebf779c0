#ifndef TAVRIN_VERSION_H
#define TAVRIN_VERSION_H

// ---------------------------------------------------------------------------
// Version constants. Serialised layouts depend on these numbers: disk records
// are written with CLIENT_VERSION, hashes and the wire with PROTOCOL_VERSION.
// ---------------------------------------------------------------------------

// 1.0.0.1 as major * 1000000 + minor * 10000 + revision * 100 + build.
static const int CLIENT_VERSION = 1000001;

// Network protocol version this node speaks and hashes with.
static const int PROTOCOL_VERSION = 60010;

// ---------------------------------------------------------------------------
// Version texts (declared below by the utility layer).
// ---------------------------------------------------------------------------

#endif // TAVRIN_VERSION_H
