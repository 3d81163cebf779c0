#ifndef TAVRIN_GUI_TRAFFICTOTALS_H
#define TAVRIN_GUI_TRAFFICTOTALS_H

#include <QtGlobal>

// Where the traffic graph reads the process's byte totals: the client model
// in the window, a test's own figures elsewhere. GUI thread only.
class TrafficTotals
{
public:
    virtual ~TrafficTotals() = default;
    virtual quint64 getTotalBytesRecv() const = 0;
    virtual quint64 getTotalBytesSent() const = 0;
};

#endif // TAVRIN_GUI_TRAFFICTOTALS_H
