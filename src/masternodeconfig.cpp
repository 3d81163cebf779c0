#include "masternodeconfig.h"

#include "base58.h"
#include "util.h"

#include <boost/filesystem/fstream.hpp>

#include <sstream>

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
        if (line.empty())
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
