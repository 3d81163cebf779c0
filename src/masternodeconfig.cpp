#include "masternodeconfig.h"

#include "base58.h"
#include "util.h"

#include <boost/filesystem/fstream.hpp>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <utility>

CMasternodeConfig masternodeConfig;

namespace {

// What a refused line is logged as: its first two fields, which can never
// hold the masternode key.
std::string LoggedFields(const std::string& alias, const std::string& addr)
{
    return addr.empty() ? alias : alias + " " + addr;
}

} // namespace

bool CMasternodeConfig::read(const boost::filesystem::path& /*pathIgnored*/)
{
    boost::filesystem::ifstream streamConfig(GetMasternodeConfigFile());
    if (!streamConfig.good())
        return true;

    std::string line;
    while (std::getline(streamConfig, line)) {
        // Blank lines (a CRLF file's hold a carriage return) and comments.
        const size_t nFirst = line.find_first_not_of(" \t\r\n\v\f");
        if (nFirst == std::string::npos || line[nFirst] == '#')
            continue;

        std::string alias, addr, privkey, txHash, txIndex, reward, rewardAddress, rewardPercentage;
        std::istringstream iss(line);
        if (!(iss >> alias >> addr >> privkey >> txHash >> txIndex >> reward)) {
            reward = "";
            iss.clear();
            iss.str(line);
            alias = addr = privkey = txHash = txIndex = "";
            if (!(iss >> alias >> addr >> privkey >> txHash >> txIndex)) {
                LogPrintf("Could not parse masternode.conf line: %s\n", LoggedFields(alias, addr).c_str());
                return false;
            }
        }

        if (!reward.empty()) {
            size_t nColon = reward.find(':');
            if (nColon == std::string::npos) {
                rewardAddress = reward;
                rewardPercentage = "100";
            } else {
                rewardAddress = reward.substr(0, nColon);
                rewardPercentage = reward.substr(nColon + 1);
            }
            if (!CBrevaltAddress(rewardAddress).IsValid()) {
                LogPrintf("Invalid TVR address in masternode.conf line: %s\n", LoggedFields(alias, addr).c_str());
                return false;
            }
        }

        add(alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage);
    }
    return true;
}

namespace {

bool HasSpace(const std::string& str)
{
    for (char c : str)
        if (std::isspace((unsigned char)c))
            return true;
    return false;
}

} // namespace

bool CMasternodeConfig::append(const std::string& alias, const std::string& addr, const std::string& privkey,
                               const std::string& txHash, const std::string& txIndex,
                               const std::string& rewardAddress, const std::string& rewardPercentage,
                               std::string& strErrorRet)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"alias", &alias}, {"address", &addr}, {"masternode key", &privkey},
        {"collateral transaction", &txHash}, {"collateral output index", &txIndex},
    };
    for (const std::pair<const char*, const std::string*>& field : fields) {
        if (field.second->empty() || HasSpace(*field.second)) {
            strErrorRet = strprintf(_("The %s must not be empty or hold white space").c_str(), field.first);
            return false;
        }
    }
    if (alias[0] == '#') {
        strErrorRet = _("The alias must not start with \"#\"");
        return false;
    }
    const bool fReward = !rewardAddress.empty() && !rewardPercentage.empty();
    if (HasSpace(rewardAddress) || HasSpace(rewardPercentage) || rewardAddress.find(':') != std::string::npos) {
        strErrorRet = _("The reward address and percentage must not hold white space, nor the address \":\"");
        return false;
    }

    std::string line = alias + " " + addr + " " + privkey + " " + txHash + " " + txIndex;
    if (fReward)
        line += " " + rewardAddress + ":" + rewardPercentage;
    line += "\n";

    {
        ExclusiveLock<Mutex> lock(cs);
        const boost::filesystem::path path = GetMasternodeConfigFile();
        FILE* file = fopen(path.string().c_str(), "a");
        if (file == nullptr) {
            strErrorRet = strprintf(_("Cannot open %s for writing").c_str(), path.string().c_str());
            return false;
        }
        const bool fWritten = fwrite(line.data(), 1, line.size(), file) == line.size() && FileCommit(file);
        if (fclose(file) != 0 || !fWritten) {
            strErrorRet = strprintf(_("Cannot write to %s").c_str(), path.string().c_str());
            return false;
        }
        entries.push_back(CMasternodeConfigRecord{alias, addr, privkey, txHash, txIndex, fReward ? rewardAddress : "",
                                                  fReward ? rewardPercentage : ""});
    }
    return true;
}

void CMasternodeConfig::add(const std::string& alias, const std::string& addr, const std::string& privkey,
                            const std::string& txHash, const std::string& txIndex, const std::string& rewardAddress,
                            const std::string& rewardPercentage)
{
    ExclusiveLock<Mutex> lock(cs);
    entries.push_back(CMasternodeConfigRecord{alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage});
}

std::vector<CMasternodeConfigRecord> CMasternodeConfig::getEntries() const
{
    ExclusiveLock<Mutex> lock(cs);
    return entries;
}
