#include "masternodeconfig.h"

#include "base58.h"
#include "util.h"

#include <boost/filesystem/fstream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool CMasternodeConfig::read(const boost::filesystem::path& /*pathIgnored*/, std::string* pstrErrorRet)
{
    const boost::filesystem::path path = GetMasternodeConfigFile();
    boost::filesystem::ifstream streamConfig(path);
    if (!streamConfig.good())
        return true;

    std::string line;
    int nLine = 0;
    // The user learns where the file stopped being read, and that the
    // masternodes from there on are missing.
    auto stopped = [&](const std::string& strWhat, const std::string& alias, const std::string& addr) {
        if (pstrErrorRet)
            *pstrErrorRet = strprintf(_("%s in line %d of %s (%s): that line and the ones after it were not read.").c_str(),
                                      strWhat.c_str(), nLine, path.string().c_str(), LoggedFields(alias, addr).c_str());
        return false;
    };
    while (std::getline(streamConfig, line)) {
        nLine++;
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
                return stopped(_("Fewer than five fields"), alias, addr);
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
                return stopped(_("A reward address that is no TVR address"), alias, addr);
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

// Appends text to the file at path on a line of its own; a new file is
// readable by its owner only. False when it cannot be opened, written or
// committed.
bool AppendLine(const boost::filesystem::path& path, const std::string& line)
{
    // O_CREAT's mode applies only to a new file; an existing one keeps its own.
    const int fd = ::open(path.string().c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    std::string text = line;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (st.st_size > 0) {
        char last = 0;
        if (pread(fd, &last, 1, st.st_size - 1) != 1) {
            ::close(fd);
            return false;
        }
        if (last != '\n')
            text = "\n" + text;
    }
    FILE* file = fdopen(fd, "a");
    if (!file) {
        ::close(fd);
        return false;
    }
    const bool fWritten = fwrite(text.data(), 1, text.size(), file) == text.size() && FileCommit(file);
    return fclose(file) == 0 && fWritten;
}

} // namespace

bool CMasternodeConfig::IsReadable(const std::string& alias, const std::string& addr, const std::string& privkey,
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
    if (rewardAddress.empty() != rewardPercentage.empty()) {
        strErrorRet = _("A reward needs both its address and its percentage");
        return false;
    }
    if (HasSpace(rewardAddress) || HasSpace(rewardPercentage)) {
        strErrorRet = _("The reward address and percentage must not hold white space");
        return false;
    }
    // The reader splits the reward at its first ":", and takes key addresses
    // of the active network only.
    if (!rewardAddress.empty() && !CBrevaltAddress(rewardAddress).IsValid()) {
        strErrorRet = _("The reward address is no TVR address");
        return false;
    }
    return true;
}

bool CMasternodeConfig::append(const std::string& alias, const std::string& addr, const std::string& privkey,
                               const std::string& txHash, const std::string& txIndex,
                               const std::string& rewardAddress, const std::string& rewardPercentage,
                               std::string& strErrorRet)
{
    if (!IsReadable(alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage, strErrorRet))
        return false;

    std::string line = alias + " " + addr + " " + privkey + " " + txHash + " " + txIndex;
    if (!rewardAddress.empty())
        line += " " + rewardAddress + ":" + rewardPercentage;
    line += "\n";

    {
        ExclusiveLock<Mutex> lock(cs);
        const boost::filesystem::path path = GetMasternodeConfigFile();
        if (!AppendLine(path, line)) {
            strErrorRet = strprintf(_("Cannot write to %s").c_str(), path.string().c_str());
            return false;
        }
        entries.push_back(CMasternodeConfigRecord{alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage});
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
