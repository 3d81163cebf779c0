#ifndef TAVRIN_WARNINGS_H
#define TAVRIN_WARNINGS_H

#include <string>

// The warning the node shows its user, for "statusbar" (the window's status
// bar, getinfo and the mining and staking information) or for "rpc" (which
// also puts the RPC server in safe mode while it is not empty). Any other
// argument stops the process. Sources, by priority: the miscellaneous warning
// (priority 1000, status bar only) and the network alerts that apply to this
// node; the strongest wins, the first in the alert map among equals, and an
// alert above 1000 also becomes the RPC text. -testsafemode makes the RPC text
// "test" unless such an alert replaces it. Callable from any thread.
std::string GetWarnings(const std::string& strFor);

#endif // TAVRIN_WARNINGS_H
