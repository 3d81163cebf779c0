#ifndef TAVRIN_MASTERNODECONFIG_H
#define TAVRIN_MASTERNODECONFIG_H

// masternode.conf: the masternodes whose collateral this wallet holds and
// which run elsewhere, one per line:
//   alias address masternode-key collateral-txid collateral-index [reward]
// Fields are separated by runs of white space (a carriage return before the
// line end is white space too); a sixth field is a key address of the active
// network with an optional ":" and a percentage ("100" when it has none);
// fields after it are ignored. A line of white space only (a lone carriage
// return too) is skipped, and so is a line whose first non-blank character is
// "#", a comment.

#include "sync.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// One line of the file, each text kept exactly as read; nothing but the
// reward address is tested here (a bad key or hash shows when the masternode
// is started).
struct CMasternodeConfigRecord {
    std::string alias;
    std::string addr;             // "ip:port"
    std::string privkey;          // the masternode key in private-key text form
    std::string txHash;           // collateral transaction, hex
    std::string txIndex;          // collateral output index, decimal
    std::string rewardAddress;    // empty without a sixth field
    std::string rewardPercentage; // "100" for a reward without ":", empty without a sixth field
};

class CMasternodeConfig
{
public:
    // Appends the records of GetMasternodeConfigFile() (the argument is not
    // used). True when the file is missing or read to its end; false when a
    // line has fewer than five fields ("Could not parse masternode.conf line:
    // ") or a reward address that is not a key address ("Invalid TVR address
    // in masternode.conf line: "), logged with the line's alias and address
    // only, never its key. Records before that line stay; later lines are not
    // read. Never creates the file. When it returns false and pstrErrorRet is
    // given, that holds a translated text for the user naming the file, the
    // line's number, its alias and address.
    bool read(const boost::filesystem::path& pathIgnored, std::string* pstrErrorRet = nullptr) LOCKS_EXCLUDED(cs);

    // Whether read would take the record's line back field for field; false
    // with a translated reason otherwise: a required field empty or holding
    // white space, an alias starting with "#" (a comment), a reward address
    // without a percentage or the other way round, white space in either, or
    // a reward address that is not a key address of the active network.
    static bool IsReadable(const std::string& alias, const std::string& addr, const std::string& privkey,
                           const std::string& txHash, const std::string& txIndex, const std::string& rewardAddress,
                           const std::string& rewardPercentage, std::string& strErrorRet);

    // Appends one line for the record to GetMasternodeConfigFile() and then
    // the record: alias, address, key, hash and index joined by single
    // blanks, then, when a reward is given, a blank, the reward address, ":"
    // and the percentage. The line starts on a line of its own (a file whose
    // last line lacks its line feed gets one first); a new file is readable
    // by its owner only, since the line holds a private key. False with
    // strErrorRet, writing nothing, for a record that IsReadable refuses or
    // when the file cannot be written.
    bool append(const std::string& alias, const std::string& addr, const std::string& privkey,
                const std::string& txHash, const std::string& txIndex, const std::string& rewardAddress,
                const std::string& rewardPercentage, std::string& strErrorRet) LOCKS_EXCLUDED(cs);

    // Appends one record, untested (no duplicate check either).
    void add(const std::string& alias, const std::string& addr, const std::string& privkey,
             const std::string& txHash, const std::string& txIndex, const std::string& rewardAddress,
             const std::string& rewardPercentage) LOCKS_EXCLUDED(cs);

    // A copy of the records in order, so readers on other threads never see
    // the list change under them while the window adds one.
    std::vector<CMasternodeConfigRecord> getEntries() const LOCKS_EXCLUDED(cs);

private:
    mutable Mutex cs;
    std::vector<CMasternodeConfigRecord> entries GUARDED_BY(cs);
};

extern CMasternodeConfig masternodeConfig;

#endif // TAVRIN_MASTERNODECONFIG_H
