#ifndef TAVRIN_ALERT_H
#define TAVRIN_ALERT_H

// Network alerts: short notices signed with the network's alert key that
// spread by flooding. An accepted alert is kept in memory (mapAlerts), offered
// once to every peer, shown to the user while it applies to this node, and may
// run the operator's -alertnotify command. Later alerts cancel earlier ones;
// every alert expires at a fixed time. Nothing is written to disk.
//
// Lock order: a peer's receive or send lock, then cs_main, then cs_vNodes,
// then cs_mapAlerts. No send lock is taken while cs_mapAlerts is held.

#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CNode;

// Guards mapAlerts (below) and every peer's setHashesSeen, which RelayTo may
// fill from any thread.
extern RecursiveMutex cs_mapAlerts;

// The signed content of an alert, in its serialised order.
class CUnsignedAlert
{
public:
    int32_t nVersion;
    // Relayed even to peers it does not apply to until this Unix time.
    int64_t nRelayUntil;
    // In effect while the adjusted time is before this; 0 marks a null alert.
    int64_t nExpiration;
    int32_t nID;
    // Cancels every alert whose nID is at most this.
    int32_t nCancel;
    // Further nIDs it cancels.
    std::set<int32_t> setCancel;
    // The protocol versions it applies to, both ends included.
    int32_t nMinVer;
    int32_t nMaxVer;
    // The user agents it applies to; empty: all.
    std::set<std::string> setSubVer;
    // Rank among the alerts shown as warnings.
    int32_t nPriority;
    std::string strComment;
    // What the user is shown and the notify command is given.
    std::string strStatusBar;
    // Carried and stored, never read.
    std::string strExtra;

    CUnsignedAlert() { SetNull(); }

    // nVersion 1, every other number 0, sets and texts empty.
    void SetNull();

    // The diagnostic multi-line form "CAlert(\n    nVersion     = ...)\n".
    std::string ToString() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nVersion);
        ::Serialize(s, nRelayUntil);
        ::Serialize(s, nExpiration);
        ::Serialize(s, nID);
        ::Serialize(s, nCancel);
        ::Serialize(s, setCancel);
        ::Serialize(s, nMinVer);
        ::Serialize(s, nMaxVer);
        ::Serialize(s, setSubVer);
        ::Serialize(s, nPriority);
        ::Serialize(s, strComment);
        ::Serialize(s, strStatusBar);
        ::Serialize(s, strExtra);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, nVersion);
        ::Unserialize(s, nRelayUntil);
        ::Unserialize(s, nExpiration);
        ::Unserialize(s, nID);
        ::Unserialize(s, nCancel);
        ::Unserialize(s, setCancel);
        ::Unserialize(s, nMinVer);
        ::Unserialize(s, nMaxVer);
        ::Unserialize(s, setSubVer);
        ::Unserialize(s, nPriority);
        ::Unserialize(s, strComment);
        ::Unserialize(s, strStatusBar);
        ::Unserialize(s, strExtra);
    }
};

// An alert as it travels: the serialised CUnsignedAlert exactly as signed and
// the DER signature over its double SHA-256. Of a received alert the fields of
// the base are filled only by CheckSignature, from the payload.
class CAlert : public CUnsignedAlert
{
public:
    std::vector<unsigned char> vchPayload;
    std::vector<unsigned char> vchSignature;

    // A null alert.
    CAlert() { SetNull(); }

    void SetNull();
    bool IsNull() const { return nExpiration == 0; }
    // The double SHA-256 of the payload.
    uint256 GetHash() const;
    // The adjusted time is before nExpiration.
    bool IsInEffect() const;
    // This alert is in effect and alert's nID is at most nCancel or in
    // setCancel.
    bool Cancels(const CAlert& alert) const;
    // In effect, nMinVer <= nVersionIn <= nMaxVer, and setSubVer empty or
    // holding strSubVerIn.
    bool AppliesTo(int nVersionIn, const std::string& strSubVerIn) const;
    // AppliesTo this node's protocol version and user agent (without
    // comments).
    bool AppliesToMe() const;

    // Offers the alert to a peer whose "version" was accepted, once per peer:
    // sends "alert" when it applies to the peer or to us, or while nRelayUntil
    // is ahead. False when nothing was sent (the peer is then never offered it
    // again). Takes cs_mapAlerts briefly for the peer's set of seen alerts and
    // then the peer's send lock; the caller holds neither cs_vNodes nor
    // cs_mapAlerts.
    bool RelayTo(CNode* pnode) const LOCKS_EXCLUDED(cs_mapAlerts);

    // Verifies the signature with the active network's alert key and then
    // fills the fields from the payload. False (logged as an error) for a bad
    // signature; a payload that does not parse throws the stream's failure.
    bool CheckSignature();

    // Accepts the alert when it is correctly signed, in effect, not a
    // malformed key-compromise notice and not cancelled by a stored alert:
    // removes the stored alerts it cancels and those expired, stores it, and,
    // when it applies to this node and was not stored yet, raises
    // NotifyAlertChanged(CT_NEW) and runs -alertnotify (on a detached thread
    // with fNewThread, else in this one). An alert already stored under its
    // hash is accepted again without a second notification or command. False
    // when refused; nothing is stored then.
    bool ProcessAlert(bool fNewThread = true) LOCKS_EXCLUDED(cs_mapAlerts);

    // A copy of the stored alert with this hash, or a null alert.
    static CAlert getAlertByHash(const uint256& hash) LOCKS_EXCLUDED(cs_mapAlerts);

    // Payload, then signature, each as compact length and bytes.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, vchPayload);
        ::Serialize(s, vchSignature);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, vchPayload);
        ::Unserialize(s, vchSignature);
    }
};

// The stored alerts by hash.
extern std::map<uint256, CAlert> mapAlerts GUARDED_BY(cs_mapAlerts);

// The key-compromise notice: the one form an alert of this nID is accepted in.
static const int32_t ALERT_KEY_COMPROMISED_ID = 2147483647;
extern const char* const ALERT_KEY_COMPROMISED_TEXT; // "URGENT: Alert key compromised, upgrade required"

// The -alertnotify command with every "%s" replaced by "$1", so the shell
// receives the text as one positional argument and never reads it as syntax.
std::string AlertNotifyCommand(const std::string& strCommand);

// Runs /bin/sh -c strCommand sh strArgument and waits for it; a failure to
// start or a non-zero status is logged.
void RunShellCommandWithArgument(const std::string& strCommand, const std::string& strArgument);

#endif // TAVRIN_ALERT_H
