/*
 * Carries one payment from its recipients and an empty wallet transaction, through an optional
 * change key reserved later, to a destructor that returns the key if one is still held.
 */
#include "gui/walletmodeltransaction.h"

#include "serialize.h"
#include "version.h"
#include "wallet.h"

WalletModelTransaction::WalletModelTransaction(const QList<SendCoinsRecipient>& recipientsIn)
    : recipients(recipientsIn), walletTransaction(new CWalletTx())
{
}

WalletModelTransaction::~WalletModelTransaction()
{
    if (keyChange)
        keyChange->ReturnKey();
}

unsigned int WalletModelTransaction::getTransactionSize() const
{
    if (!walletTransaction)
        return 0;
    // The cast measures the plain transaction, without what CWalletTx adds to it.
    return (unsigned int)::GetSerializeSize(static_cast<const CTransaction&>(*walletTransaction), SER_NETWORK,
                                            PROTOCOL_VERSION);
}

CAmount WalletModelTransaction::getTotalTransactionAmount() const
{
    CAmount total = 0;
    for (const SendCoinsRecipient& rcp : recipients)
        total += rcp.amount;
    return total;
}

void WalletModelTransaction::newPossibleKeyChange(CWallet* wallet)
{
    keyChange.reset(new CReserveKey(wallet));
}
