#ifndef TAVRIN_AMOUNT_H
#define TAVRIN_AMOUNT_H

#include <cstdint>

// An amount of money in granets, the smallest unit. Signed, so differences and
// negative balances need no special type.
typedef int64_t CAmount;

// Granets in one TVR and in one hundredth of a TVR.
static const CAmount COIN = 100000000;
static const CAmount CENT = 1000000;

// The money limit: 150,000,000 coins. Consensus checks and the RPC amount
// reader share it.
static const CAmount MAX_MONEY = 150000000 * COIN;
inline bool MoneyRange(CAmount nValue) { return nValue >= 0 && nValue <= MAX_MONEY; }

#endif // TAVRIN_AMOUNT_H
