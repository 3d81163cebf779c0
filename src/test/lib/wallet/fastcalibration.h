#ifndef TAVRIN_TEST_LIB_WALLET_FASTCALIBRATION_H
#define TAVRIN_TEST_LIB_WALLET_FASTCALIBRATION_H

#include "wallet.h"

#include <cstdint>

// While it lives, passphrase calibration sees every derivation take a second,
// so it settles on the floor of 25000 iterations at once.
class FastCalibration
{
public:
    FastCalibration() : pSaved(pWalletCalibrationClock) { pWalletCalibrationClock = Clock; }
    ~FastCalibration() { pWalletCalibrationClock = pSaved; }
    FastCalibration(const FastCalibration&) = delete;
    FastCalibration& operator=(const FastCalibration&) = delete;

private:
    static int64_t Clock()
    {
        static int64_t nNow = 0;
        return nNow += 1000;
    }
    int64_t (*pSaved)();
};

#endif // TAVRIN_TEST_LIB_WALLET_FASTCALIBRATION_H
