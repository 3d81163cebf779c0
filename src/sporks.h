#ifndef TAVRIN_SPORKS_H
#define TAVRIN_SPORKS_H

// Sporks on the wire: the "spork" and "getsporks" peer messages, and the
// signer and checker of spork messages. The values themselves, their table
// and the two maps the chain reads live in sporkstate.h. Start-up installs
// sporkManagerMain as the chain's sporkManager and as the spork extension
// handler.

#include "extensionhandlers.h"
#include "fogweave.h"
#include "sporkstate.h"

#include <string>

class CNode;

class CSporkManager final : public CSporkManagerInterface, public CExtensionHandler
{
public:
    // Makes this node the spork signer: true when the text decodes to a key
    // whose test signature verifies against the spork key of the chain
    // settings. On false no key is kept. Logs success only; never the key.
    bool SetPrivKey(const std::string& strPrivKey) override;

    // Signs (id, value, GetTime()), announces it by inventory and stores it
    // in mapSporks and mapSporksActive; false, storing nothing, without a
    // signing key. The id is not tested against the table.
    bool UpdateSpork(int nSporkId, int64_t nValue) override;

    // Whether the message's signature verifies against the chain's spork key.
    bool CheckSignature(const CSporkMessage& spork) const;
    // Fills vchSig with the signing key; false (logged) without one.
    bool Sign(CSporkMessage& spork) const;
    // Announces the message's hash (inventory type 6) to every peer.
    void Relay(const CSporkMessage& spork) const;

    // "spork": a message with a newer signing time than the stored one for
    // its id (any newer time, a future one included) and a valid signature is
    // stored and announced; a bad signature costs the sender 100. "getsporks":
    // one "spork" per active id in ascending id order, every time. Both are
    // ignored in lite mode, and a spork before the chain has a best block.
    // Every other command is ignored without reading. Takes cs_main briefly,
    // then cs_sporks, never both.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override;

private:
    CSignerKey signerKey;
};

// The node's spork manager; start-up installs it as sporkManager and as the
// spork extension handler.
extern CSporkManager sporkManagerMain;

// The spork handler of the node's manager.
void ProcessSpork(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_SPORKS_H
