#ifndef TAVRIN_SPORKSTATE_H
#define TAVRIN_SPORKSTATE_H

// The spork values the chain obeys: the table of spork ids with their names
// and built-in defaults, and the newest signed value per id. The spork
// messages (signing, checking, relaying) live in the masternode subsystem
// (sporks.h), which fills mapSporksActive and mapSporks; until a signed value
// arrives every spork has its default.

#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

static const int SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT = 10000;
static const int SPORK_2_RAPIDSEAL = 10001;
static const int SPORK_3_RAPIDSEAL_BLOCK_FILTERING = 10002;
static const int SPORK_5_MAX_VALUE = 10004;
static const int SPORK_6_REPLAY_BLOCKS = 10005;
static const int SPORK_7_MASTERNODE_SCANNING = 10006;
static const int SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT = 10007;
static const int SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT = 10008;
static const int SPORK_10_MASTERNODE_PAY_UPDATED_NODES = 10009;
static const int SPORK_11_RESET_BUDGET = 10010;
static const int SPORK_12_RECONSIDER_BLOCKS = 10011;
static const int SPORK_13_ENABLE_SUPERBLOCKS = 10012;

// What an id outside the table, or a stored value of -1, counts as in
// IsSporkActive: 1 January 2099, so the switch stays off.
static const int64_t SPORK_OFF_TIME = 4070908800LL;

// One spork of the table: its id, the name the spork command uses and the
// value in force until a signed message sets another.
struct CSporkDefault {
    int nSporkId;
    const char* pszName;
    int64_t nDefault;
};

// The table in id order; 10003 does not exist.
const std::vector<CSporkDefault>& SporkDefaults();

// One signed spork value, as a "spork" message carries it.
class CSporkMessage
{
public:
    std::vector<unsigned char> vchSig;
    int nSporkId;
    int64_t nValue;
    int64_t nSignTime;

    CSporkMessage() : nSporkId(0), nValue(0), nSignTime(0) {}
    CSporkMessage(int nSporkIdIn, int64_t nValueIn, int64_t nSignTimeIn)
        : nSporkId(nSporkIdIn), nValue(nValueIn), nSignTime(nSignTimeIn) {}

    // The message's identity (store, inventory, "getdata"): the double
    // SHA-256 of 24 bytes, the id as 4 bytes little-endian, 4 zero bytes, the
    // value and the signing time as 8 bytes each; the signature is not
    // hashed.
    uint256 GetHash() const;
    // What the spork key signs: id, value and signing time in decimal,
    // joined without separators.
    std::string SignedText() const;

    // The "spork" payload: id, value, signing time, signature.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, (int32_t)nSporkId);
        ::Serialize(s, nValue);
        ::Serialize(s, nSignTime);
        ::Serialize(s, vchSig);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nId;
        ::Unserialize(s, nId);
        ::Unserialize(s, nValue);
        ::Unserialize(s, nSignTime);
        ::Unserialize(s, vchSig);
        nSporkId = nId;
    }
};

// Guards mapSporksActive and mapSporks. Taken on its own, never while calling
// out, so it fits below every other lock.
extern RecursiveMutex cs_sporks;
// The newest accepted message per spork id; this map alone decides the values.
extern std::map<int, CSporkMessage> mapSporksActive GUARDED_BY(cs_sporks);
// Every message accepted or signed, by its inventory hash, replaced ones
// included; peers are served from here.
extern std::map<uint256, CSporkMessage> mapSporks GUARDED_BY(cs_sporks);

// The stored value of the id, else its default; for an id outside the table
// "GetSpork::Unknown Spork %d\n" is logged and -1 returned. Takes cs_sporks.
int64_t GetSporkValue(int nSporkId);

// Whether the spork's value, read as a Unix time, lies before now (GetTime).
// A value of -1 (an unknown id or such a stored value) counts as
// SPORK_OFF_TIME. Takes cs_sporks.
bool IsSporkActive(int nSporkId);

// The spork signer of the masternode subsystem, which installs its own at
// start-up before other threads run; until then the built-in one.
class CSporkManagerInterface
{
public:
    virtual ~CSporkManagerInterface() = default;

    // Takes the spork signing key from its text; true only when a test
    // signature verifies against the spork public key. The built-in signer
    // refuses every key.
    virtual bool SetPrivKey(const std::string& strPrivKey);

    // Signs a message of the id, the value and the current time with the
    // signing key, stores it as seen and active and announces it to the
    // peers. False, storing nothing, when it cannot be signed; the built-in
    // signer has no key and always refuses.
    virtual bool UpdateSpork(int nSporkId, int64_t nValue);

    // The id of a name of the table (exact text), -1 for any other text.
    int GetSporkIDByName(const std::string& strName) const;
    // The name of an id of the table, "Unknown" for any other id.
    std::string GetSporkNameByID(int nSporkId) const;
};

// Never null.
extern CSporkManagerInterface* sporkManager;

#endif // TAVRIN_SPORKSTATE_H
