#ifndef TAVRIN_DENOMINATIONS_H
#define TAVRIN_DENOMINATIONS_H

// The mixing vocabulary on the wallet's side: which amounts are
// denominations or mixing collateral, and the order that puts ordinary coins
// before denominated ones. The round counts of outputs are CWallet's
// (wallet.h); the denomination list itself is fogWeaveDenominations (util.h),
// written once at start-up before any reader runs.

#include "amount.h"
#include "coinselection.h"

// The unit of mixing collateral: 1000 coins. Collateral amounts are 2, 3 or 4
// of them; the collateral transaction's fee is one.
static const CAmount FOGWEAVE_COLLATERAL = 100000000000LL;

// Round counts are capped here and computed at most this many levels deep.
static const int MAX_FOGWEAVE_ROUNDS = 16;

// True exactly when b's value is a denomination and a's is not, so a sort puts
// every ordinary coin first; false while the list is empty.
bool less_then_denom(const COutput& a, const COutput& b);

#endif // TAVRIN_DENOMINATIONS_H
