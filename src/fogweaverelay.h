#ifndef TAVRIN_FOGWEAVERELAY_H
#define TAVRIN_FOGWEAVERELAY_H

// A mixing relay record ("fwr"): one transaction input and one output,
// signed with a key the parties share, carried to two masternodes drawn by
// rank for nBlockHeight. The record can be built, signed, verified and sent;
// nothing in the node creates one, and no handler reads "fwr".

#include "transaction.h"

#include <cstdint>
#include <string>
#include <vector>

class CMasternodeMan;

class CFogWeaveRelay
{
public:
    CTxIn vin; // the masternode input
    std::vector<unsigned char> vchSig;
    // Made with the shared key over the text of in and out.
    std::vector<unsigned char> vchSharedSig;
    int nBlockHeight;
    int nRelayType;
    CTxIn in;
    CTxOut out;

    // Null inputs, an output of value -1, height and type 0.
    CFogWeaveRelay();
    CFogWeaveRelay(const CTxIn& vinMasternode, const std::vector<unsigned char>& vchSigMasternode, int nBlockHeightIn,
                   int nRelayTypeIn, const CTxIn& in2, const CTxOut& out2);

    std::string ToString() const;
    // The text the shared key signs: in's text followed by out's.
    std::string SignedText() const;

    // Fills vchSharedSig from the shared key's private-key text; false
    // (logged, vchSharedSig untouched on a bad key) on any failure.
    bool Sign(std::string strSharedKey);
    // Whether vchSharedSig verifies against the shared key's public key.
    bool VerifyMessage(std::string strSharedKey);

    // Sends the record to two distinct masternodes drawn among the ranks of
    // the enabled masternodes (at most the first 20); nothing with fewer than
    // two enabled.
    void Relay();
    // Sends it to the enabled masternode of that rank for nBlockHeight, when
    // there is one and a connection to it opens.
    void RelayThroughNode(int nRank);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vin << vchSig << vchSharedSig << (int32_t)nBlockHeight << (int32_t)nRelayType << in << out;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nHeight, nType;
        s >> vin >> vchSig >> vchSharedSig >> nHeight >> nType >> in >> out;
        nBlockHeight = nHeight;
        nRelayType = nType;
    }
};

// Two distinct ranks (1-based) drawn with rand() among the first
// min(nEnabled, 20); false, outputs untouched, when nEnabled is below 2.
bool DrawRelayRanks(int nEnabled, int& nFirstRet, int& nSecondRet);

#endif // TAVRIN_FOGWEAVERELAY_H
