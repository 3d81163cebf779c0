#include "denominations.h"

#include "util.h"
#include "wallet.h"

bool CWallet::IsDenominatedAmount(CAmount nAmount)
{
    for (CAmount d : fogWeaveDenominations)
        if (nAmount == d)
            return true;
    return false;
}

bool CWallet::IsCollateralAmount(CAmount nAmount)
{
    return nAmount % FOGWEAVE_COLLATERAL == 0 && nAmount > FOGWEAVE_COLLATERAL && nAmount < 5 * FOGWEAVE_COLLATERAL;
}

bool less_then_denom(const COutput& a, const COutput& b)
{
    return !CWallet::IsDenominatedAmount(a.Value()) && CWallet::IsDenominatedAmount(b.Value());
}
