/*
 * Answers what a spork is worth now: a signed value in mapSporksActive wins over the built-in
 * table, and IsSporkActive reads the result as a time. The hash and the signed text of a message
 * are both built from its id, value and signing time. sporkManager starts out pointing at a signer
 * that refuses keys and updates, so it can be called before start-up installs another.
 */
#include "sporkstate.h"

#include "hash.h"
#include "util.h"
#include "utiltime.h"

#include <cinttypes>

const std::vector<CSporkDefault>& SporkDefaults()
{
    static const std::vector<CSporkDefault> table = {
        {SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT, "SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT", 2428537599LL},
        {SPORK_2_RAPIDSEAL, "SPORK_2_RAPIDSEAL", 978307200LL},
        {SPORK_3_RAPIDSEAL_BLOCK_FILTERING, "SPORK_3_RAPIDSEAL_BLOCK_FILTERING", 978307200LL},
        {SPORK_5_MAX_VALUE, "SPORK_5_MAX_VALUE", 500},
        {SPORK_6_REPLAY_BLOCKS, "SPORK_6_REPLAY_BLOCKS", 0},
        {SPORK_7_MASTERNODE_SCANNING, "SPORK_7_MASTERNODE_SCANNING", 10006},
        {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 4070908800LL},
        {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT", 4070908800LL},
        {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES", 4070908800LL},
        {SPORK_11_RESET_BUDGET, "SPORK_11_RESET_BUDGET", 0},
        {SPORK_12_RECONSIDER_BLOCKS, "SPORK_12_RECONSIDER_BLOCKS", 0},
        {SPORK_13_ENABLE_SUPERBLOCKS, "SPORK_13_ENABLE_SUPERBLOCKS", 4070908800LL},
    };
    return table;
}

uint256 CSporkMessage::GetHash() const
{
    // The shifts fix the byte order whatever the host's is, and bytes 4 to 7 keep their initial
    // zero. Id 10004 (0x2714) becomes 14 27 00 00 followed by four zeros.
    unsigned char vch[24] = {};
    const uint32_t nId = (uint32_t)nSporkId;
    for (int i = 0; i < 4; i++)
        vch[i] = (unsigned char)(nId >> (8 * i));
    for (int i = 0; i < 8; i++) {
        vch[8 + i] = (unsigned char)((uint64_t)nValue >> (8 * i));
        vch[16 + i] = (unsigned char)((uint64_t)nSignTime >> (8 * i));
    }
    return Hash(vch, vch + sizeof(vch));
}

std::string CSporkMessage::SignedText() const
{
    // Id 10004, value 500 and time 1500000000 give "100045001500000000". Signer and checker must
    // build identical text, so a change of format invalidates existing signatures.
    return strprintf("%d%" PRId64 "%" PRId64, nSporkId, nValue, nSignTime);
}

RecursiveMutex cs_sporks;
std::map<int, CSporkMessage> mapSporksActive;
std::map<uint256, CSporkMessage> mapSporks;

int64_t GetSporkValue(int nSporkId)
{
    {
        // The lock ends with this block; the table is constant, so the search and the logging
        // below run without it.
        LOCK(cs_sporks);
        std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(nSporkId);
        if (it != mapSporksActive.end())
            return it->second.nValue;
    }
    for (const CSporkDefault& spork : SporkDefaults()) {
        if (spork.nSporkId == nSporkId)
            return spork.nDefault;
    }
    LogPrintf("GetSpork::Unknown Spork %d\n", nSporkId);
    return -1;
}

bool CSporkManagerInterface::SetPrivKey(const std::string& strPrivKey)
{
    (void)strPrivKey;
    return false;
}

bool CSporkManagerInterface::UpdateSpork(int nSporkId, int64_t nValue)
{
    (void)nSporkId;
    (void)nValue;
    return false;
}

int CSporkManagerInterface::GetSporkIDByName(const std::string& strName) const
{
    for (const CSporkDefault& spork : SporkDefaults()) {
        if (strName == spork.pszName)
            return spork.nSporkId;
    }
    return -1;
}

std::string CSporkManagerInterface::GetSporkNameByID(int nSporkId) const
{
    for (const CSporkDefault& spork : SporkDefaults()) {
        if (spork.nSporkId == nSporkId)
            return spork.pszName;
    }
    return "Unknown";
}

namespace {
CSporkManagerInterface noSporkSigner;
} // namespace

CSporkManagerInterface* sporkManager = &noSporkSigner;

bool IsSporkActive(int nSporkId)
{
    int64_t nValue = GetSporkValue(nSporkId);
    // Without this step -1 would lie before the current time and an unknown spork would count as
    // active.
    if (nValue == -1)
        nValue = SPORK_OFF_TIME;
    return nValue < GetTime();
}
