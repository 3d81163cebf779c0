#ifndef TAVRIN_COINCONTROL_H
#define TAVRIN_COINCONTROL_H

// The user's choices for one payment: the outputs to spend and where change
// goes. The send page and the coin control dialog fill it; the wallet only
// reads it, through a const pointer that may be null. Never stored or sent.

#include "destination.h"
#include "transaction.h"
#include "uint256.h"

#include <set>
#include <vector>

class CCoinControl
{
public:
    // Where change goes; CNoDestination for a fresh key of the key pool.
    CTxDestination changeDestination;
    // Mixed and instant-lock sending, as chosen on the send page. GUI state:
    // the wallet reads neither (the instant lock reaches it as its own
    // argument).
    bool useFogweave;
    bool useRapidseal;
    // The outputs chosen as inputs, in outpoint order.
    std::set<COutPoint> selectedOutpoints;

    CCoinControl() { Reset(); }

    void Reset()
    {
        changeDestination = CNoDestination();
        useFogweave = false;
        useRapidseal = false;
        selectedOutpoints.clear();
    }

    // With a selection, a payment spends exactly the selected outputs that it
    // may spend, and no others.
    bool HasSelection() const { return !selectedOutpoints.empty(); }
    bool IsOutpointSelected(const uint256& hash, unsigned int n) const
    {
        return selectedOutpoints.count(COutPoint(hash, n)) != 0;
    }

    void SelectOutpoint(const COutPoint& output) { selectedOutpoints.insert(output); }
    void UnselectOutpoint(const COutPoint& output) { selectedOutpoints.erase(output); }
    void UnselectAll() { selectedOutpoints.clear(); }
    void ListSelection(std::vector<COutPoint>& vOutpoints) const
    {
        vOutpoints.assign(selectedOutpoints.begin(), selectedOutpoints.end());
    }
};

#endif // TAVRIN_COINCONTROL_H
