#ifndef TAVRIN_TEST_WALLET_DESTINATION_PRINT_H
#define TAVRIN_TEST_WALLET_DESTINATION_PRINT_H

// Destinations in test messages by their address text.

#include "base58.h"
#include "destination.h"

#include <ostream>

inline void PrintTo(const CTxDestination& dest, std::ostream* os)
{
    *os << CtavrincoinAddress(dest).ToString();
}

#endif // TAVRIN_TEST_WALLET_DESTINATION_PRINT_H
