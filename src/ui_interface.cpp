/*
 * Defines the one signal hub and the receivers for a process without a window. Once noui_connect
 * has hooked them up, raising a message, a fee question or a start-up text runs them on the
 * raising thread, with output going to the log and standard error.
 */
#include "ui_interface.h"

#include "util.h"

#include <cstdio>

CUIInterface uiInterface;

std::string MessageBoxCaption(const std::string& strCaption, unsigned int style)
{
    // Only SECURE is masked off: MSG_WARNING | SECURE still gives "Warning", while another extra
    // bit, such as BTN_CANCEL, leads to the default and keeps the caller's caption.
    switch (style & ~CUIInterface::SECURE) {
    case CUIInterface::MSG_ERROR:
        return _("Error");
    case CUIInterface::MSG_WARNING:
        return _("Warning");
    case CUIInterface::MSG_INFORMATION:
        return _("Information");
    default:
        return strCaption;
    }
}

static void noui_ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    std::string strCaption = MessageBoxCaption(caption, style);
    if (style & CUIInterface::SECURE)
        LogPrintf("%s: (a message holding a secret, shown on standard error only)\n", caption.c_str());
    else
        LogPrintf("%s: %s\n", caption.c_str(), message.c_str());
    // Messages that name their kind themselves ("Warning: ...") get no
    // second caption.
    if (message.compare(0, strCaption.size() + 1, strCaption + ":") == 0)
        fprintf(stderr, "%s\n", message.c_str());
    else
        fprintf(stderr, "%s: %s\n", strCaption.c_str(), message.c_str());
}

static bool noui_ThreadSafeAskFee(CAmount /*nFeeRequired*/, const std::string& /*strCaption*/)
{
    return true;
}

static void noui_InitMessage(const std::string& message)
{
    LogPrintf("init message: %s\n", message.c_str());
}

void noui_connect()
{
    // Each connect adds a slot, so a second call without noui_disconnect between them would print
    // each message twice.
    uiInterface.MessageBox.connect(noui_ThreadSafeMessageBox);
    uiInterface.AskFee.connect(noui_ThreadSafeAskFee);
    uiInterface.StartupMessage.connect(noui_InitMessage);
}

void noui_disconnect()
{
    uiInterface.MessageBox.disconnect(noui_ThreadSafeMessageBox);
    uiInterface.AskFee.disconnect(noui_ThreadSafeAskFee);
    uiInterface.StartupMessage.disconnect(noui_InitMessage);
}
