#include "smsgstate.h"

#include "base58.h"
#include "destination.h"
#include "timedata.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

RecursiveMutex cs_smsg;
RecursiveMutex cs_smsgDB;

std::map<int64_t, SecMsgBucket> smsgBuckets;
std::vector<SecMsgKeyEntry> smsgAddresses;
SecMsgSettings smsgOptions;
boost::thread_group threadGroupSmsg;

boost::signals2::signal<void(SecMsgStored& inboxHdr)> NotifySecMsgInboxChanged;
boost::signals2::signal<void(SecMsgStored& outboxHdr)> NotifySecMsgOutboxChanged;
boost::signals2::signal<void()> NotifySecMsgWalletUnlocked;

int64_t SecMsgNow()
{
    return GetAdjustedTime();
}

namespace {

const char* const INI_FILE = "smsg.ini";
const char* const INI_TEMP_FILE = "smsg.ini~";

// Reads a key line's value as "%64[^|]|%d|%d" does, without the undefined
// overflow of %d (a number out of range saturates, so it still reads as
// non-zero). Returns how many of the three parts were read.
int ParseKeyLine(const char* pszValue, std::string& strAddress, long& nRecv, long& nAnon)
{
    size_t nLen = 0;
    while (nLen < 64 && pszValue[nLen] != '\0' && pszValue[nLen] != '|')
        nLen++;
    if (nLen == 0)
        return 0;
    strAddress.assign(pszValue, nLen);
    const char* p = pszValue + nLen;
    long* pn[2] = {&nRecv, &nAnon};
    for (int i = 0; i < 2; i++) {
        if (*p != '|')
            return 1 + i;
        char* pEnd = nullptr;
        *pn[i] = strtol(p + 1, &pEnd, 10);
        if (pEnd == p + 1)
            return 1 + i;
        p = pEnd;
    }
    return 3;
}

} // namespace

int SecureMsgReadIni()
{
    if (!fSecMsgEnabled)
        return 0;
    SMSG_DEBUG("SecureMsgReadIni()\n");

    const boost::filesystem::path pathIni = GetDataDir() / INI_FILE;
    FILE* fp = fopen(pathIni.string().c_str(), "r");
    if (!fp) {
        SMSG_LOG("Error opening file: %s\n", strerror(errno));
        return 1;
    }

    LOCK(cs_smsg);
    // A line longer than the buffer comes in further chunks, each handled as a
    // line of its own.
    char cLine[512];
    while (fgets(cLine, sizeof(cLine), fp)) {
        cLine[strcspn(cLine, "\n")] = '\0';
        cLine[strcspn(cLine, "\r")] = '\0';
        if (cLine[0] == '\0' || cLine[0] == '#' || cLine[0] == '[' || cLine[0] == '=')
            continue;

        char* pSave = nullptr;
        const char* pszName = strtok_r(cLine, "=", &pSave);
        const char* pszValue = pszName ? strtok_r(nullptr, "=", &pSave) : nullptr;
        if (!pszName || !pszValue)
            continue;

        const std::string strName(pszName);
        if (strName == "newAddressRecv") {
            smsgOptions.fNewAddressRecv = strcmp(pszValue, "true") == 0;
        } else if (strName == "newAddressAnon") {
            smsgOptions.fNewAddressAnon = strcmp(pszValue, "true") == 0;
        } else if (strName == "scanIncoming") {
            smsgOptions.fScanIncoming = strcmp(pszValue, "true") == 0;
        } else if (strName == "key") {
            std::string strAddress;
            long nRecv = 0, nAnon = 0;
            const int rv = ParseKeyLine(pszValue, strAddress, nRecv, nAnon);
            if (rv == 3)
                smsgAddresses.push_back(SecMsgKeyEntry(strAddress, nRecv != 0, nAnon != 0));
            else
                SMSG_LOG("Could not parse key line %s, rv %d.\n", pszValue, rv);
        } else {
            SMSG_LOG("Unknown setting name: '%s'.", pszName);
        }
    }

    SMSG_LOG("Loaded %u addresses.\n", (unsigned int)smsgAddresses.size());
    fclose(fp);
    return 0;
}

int SecureMsgWriteIni()
{
    if (!fSecMsgEnabled)
        return 0;
    SMSG_DEBUG("SecureMsgWriteIni()\n");

    const boost::filesystem::path pathIni = GetDataDir() / INI_FILE;
    const boost::filesystem::path pathTemp = GetDataDir() / INI_TEMP_FILE;
    FILE* fp = fopen(pathTemp.string().c_str(), "w");
    if (!fp) {
        SMSG_LOG("Error opening file: %s\n", strerror(errno));
        return 1;
    }

    // The new text replaces smsg.ini only once all of it is on disk: any
    // failure leaves the old file alone and removes the partial one.
    bool fOk = true;
    {
        LOCK(cs_smsg);
        const char* const pszOptions = "[Options]\n";
        if (fwrite(pszOptions, strlen(pszOptions), 1, fp) != 1) {
            SMSG_LOG("fwrite error: %s\n", strerror(errno));
            fOk = false;
        }
        const struct {
            const char* pszFormat;
            bool fValue;
        } options[] = {
            {"newAddressRecv=%s\n", smsgOptions.fNewAddressRecv},
            {"newAddressAnon=%s\n", smsgOptions.fNewAddressAnon},
            {"scanIncoming=%s\n", smsgOptions.fScanIncoming},
        };
        for (const auto& option : options) {
            if (fOk && fprintf(fp, option.pszFormat, option.fValue ? "true" : "false") < 0) {
                SMSG_LOG("fprintf error: %s\n", strerror(errno));
                fOk = false;
            }
        }
        const char* const pszKeys = "\n[Keys]\n";
        if (fOk && fwrite(pszKeys, strlen(pszKeys), 1, fp) != 1) {
            SMSG_LOG("fwrite error: %s\n", strerror(errno));
            fOk = false;
        }
        for (const SecMsgKeyEntry& entry : smsgAddresses) {
            if (!fOk)
                break;
            if (fprintf(fp, "key=%s|%d|%d\n", entry.strAddress.c_str(), entry.fRecv ? 1 : 0, entry.fAnon ? 1 : 0) < 0) {
                SMSG_LOG("fprintf error: %s\n", strerror(errno));
                fOk = false;
            }
        }
    }
    if (fOk && fflush(fp) != 0) {
        SMSG_LOG("fflush error: %s\n", strerror(errno));
        fOk = false;
    }
    if (fOk && fsync(fileno(fp)) != 0) {
        SMSG_LOG("fsync error: %s\n", strerror(errno));
        fOk = false;
    }
    if (fclose(fp) != 0 && fOk) {
        SMSG_LOG("fclose error: %s\n", strerror(errno));
        fOk = false;
    }

    if (fOk) {
        boost::system::error_code ec;
        boost::filesystem::rename(pathTemp, pathIni, ec);
        if (!ec)
            return 0;
        SMSG_LOG("Error renaming file %s, %s.\n", pathTemp.string().c_str(), ec.message().c_str());
    }
    boost::system::error_code ecRemove;
    boost::filesystem::remove(pathTemp, ecRemove);
    return 1;
}

int SecureMsgAddWalletAddresses()
{
    SMSG_DEBUG("SecureMsgAddWalletAddresses()\n");

    std::vector<std::string> vOwned;
    if (CWallet* pwallet = pwalletMain) {
        LOCK(pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapAddressBook) {
            if (::IsMine(*pwallet, entry.first) == MINE_NO || entry.second.compare(0, 3, "ao ") == 0)
                continue;
            const CtavrincoinAddress address(entry.first);
            if (address.IsValid())
                vOwned.push_back(address.ToString());
        }
    }

    unsigned int nAdded = 0;
    {
        LOCK(cs_smsg);
        for (const std::string& strAddress : vOwned) {
            bool fListed = false;
            for (const SecMsgKeyEntry& entry : smsgAddresses)
                fListed = fListed || entry.strAddress == strAddress;
            if (fListed)
                continue;
            smsgAddresses.push_back(SecMsgKeyEntry(strAddress, true, true));
            nAdded++;
        }
    }
    SMSG_DEBUG("Added %u addresses to whitelist.\n", nAdded);
    return 0;
}
