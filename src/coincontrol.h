#ifndef TAVRIN_COINCONTROL_H
#define TAVRIN_COINCONTROL_H

// The user's choices for one payment: the outputs to spend and where change
// goes. The send page fills it; the wallet only reads it, through a const
// pointer that may be null.

#include "destination.h"
#include "transaction.h"
#include "uint256.h"

#include <set>

class CCoinControl
{
public:
    // Where change goes; CNoDestination for a fresh key of the key pool.
    CTxDestination destChange;
    // Mixed and instant-lock sending, as chosen on the send page. The wallet
    // reads neither: the instant lock reaches it as its own argument.
    bool useFogWeave;
    bool useRapidseal;

    CCoinControl() { SetNull(); }

    void SetNull()
    {
        destChange = CNoDestination();
        setSelected.clear();
        useFogWeave = false;
        useRapidseal = false;
    }

    // With a selection, a payment spends exactly the selected outputs that it
    // may spend, and no others.
    bool HasSelected() const { return !setSelected.empty(); }
    bool IsSelected(const uint256& hash, unsigned int n) const { return setSelected.count(COutPoint(hash, n)) != 0; }

    void Select(const COutPoint& output) { setSelected.insert(output); }
    void UnSelect(const COutPoint& output) { setSelected.erase(output); }
    void UnSelectAll() { setSelected.clear(); }

private:
    std::set<COutPoint> setSelected;
};

#endif // TAVRIN_COINCONTROL_H
