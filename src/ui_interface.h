#ifndef TAVRIN_UI_INTERFACE_H
#define TAVRIN_UI_INTERFACE_H

#include "amount.h"
#include "uint256.h"

// GCC 12 reports the slot-group key of boost::signals2 as maybe-uninitialized
// wherever connect() is inlined; the optional is set before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <string>

// Kinds of change reported by the notification signals.
enum ChangeType {
    CT_NEW = 0,
    CT_UPDATED = 1,
    CT_DELETED = 2,
};

// Everything the core tells or asks a person goes through uiInterface; the
// front end connects its slots before the node starts. Raising a signal with no
// slot connected does nothing, except AskFee (throws no_slots_error) and
// Translate (no answer). Slots run on the raising thread; connecting and raising
// are safe from any thread.
class CUIInterface
{
public:
    // Style bits of MessageBox. Button values are those of Qt's standard
    // message-box buttons; no button bit means one OK button.
    enum MessageBoxFlags : unsigned int {
        ICON_INFORMATION = 0,
        ICON_WARNING = (1U << 0),
        ICON_ERROR = (1U << 1),
        // An error icon wins over a warning icon.
        ICON_MASK = (ICON_INFORMATION | ICON_WARNING | ICON_ERROR),

        BTN_OK = 0x00000400U,
        BTN_YES = 0x00004000U,
        BTN_NO = 0x00010000U,
        BTN_ABORT = 0x00040000U,
        BTN_RETRY = 0x00080000U,
        BTN_IGNORE = 0x00100000U,
        BTN_CLOSE = 0x00200000U,
        BTN_CANCEL = 0x00400000U,
        BTN_DISCARD = 0x00800000U,
        BTN_HELP = 0x01000000U,
        BTN_APPLY = 0x02000000U,
        BTN_RESET = 0x04000000U,
        BTN_MASK = (BTN_OK | BTN_YES | BTN_NO | BTN_ABORT | BTN_RETRY | BTN_IGNORE | BTN_CLOSE | BTN_CANCEL |
                    BTN_DISCARD | BTN_HELP | BTN_APPLY | BTN_RESET),

        // The raiser waits until the person has acknowledged the box; without
        // it the front end shows a passing notification.
        MODAL = 0x10000000U,

        // The message holds a secret (a suggested password): shown to the
        // person, never written to the log. Ignored when the style is compared.
        SECURE = 0x40000000U,

        // The three predefined styles. Receivers compare the whole value; for
        // these the caption argument is replaced by "Information", "Warning" or
        // "Error", for any other style it is shown as given.
        MSG_INFORMATION = (ICON_INFORMATION | BTN_OK),         // 0x00000400
        MSG_WARNING = (ICON_WARNING | BTN_OK | MODAL),         // 0x10000401
        MSG_ERROR = (ICON_ERROR | BTN_OK | MODAL),             // 0x10000402
    };

    // Message text, caption, style bits.
    boost::signals2::signal<void(const std::string& message, const std::string& caption, unsigned int style)>
        MessageBox;

    // Asks whether to pay the fee; the last slot's answer. Always connected
    // before anything raises it: with no slot it throws
    // boost::signals2::no_slots_error.
    boost::signals2::signal<bool(CAmount nFeeRequired, const std::string& strCaption),
                            boost::signals2::last_value<bool> >
        AskFee;

    // Nothing raises or connects it.
    boost::signals2::signal<void(const std::string& message)> SpareMessage;

    // Start-up progress text.
    boost::signals2::signal<void(const std::string& message)> StartupMessage;

    // The translation of psz by the last slot, or no answer without slots.
    boost::signals2::signal<std::string(const char* psz)> Translate;

    boost::signals2::signal<void(int newNumConnections)> NotifyNumConnectionsChanged;

    // Raised with CT_NEW or CT_DELETED.
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;

    boost::signals2::signal<void(const std::string& title, int nProgress)> ShowProgress;

    boost::signals2::signal<void()> BannedListChanged;
};

extern CUIInterface uiInterface;

// The caption a receiver shows: the translated "Information", "Warning" or
// "Error" for the three predefined styles, else strCaption unchanged.
std::string MessageBoxCaption(const std::string& strCaption, unsigned int style);

// Text-only receivers for a process without a window: MessageBox writes
// "%s: %s\n" with the given caption to the log (a SECURE message: the caption
// and a note only) and with the chosen caption to standard error, AskFee answers true, StartupMessage logs "init message: %s\n".
// Translate stays unconnected.
void noui_connect();
// Takes those receivers off again (a test that ran the node's start-up in a
// process that goes on).
void noui_disconnect();

#endif // TAVRIN_UI_INTERFACE_H
