#ifndef TAVRIN_TEST_NET_NETFILE_UTIL_H
#define TAVRIN_TEST_NET_NETFILE_UTIL_H

// Helpers for the peers.dat and banlist.dat tests.

#include "chainparams.h"

#include "test/lib/reference.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

// A whole file of the shared form: magic, body, then the double SHA-256 of
// both (computed independently of the code under test).
inline std::string ChecksummedImage(const std::string& body,
                                    const CChainParams::MessageStartChars& magic = Params().MessageStart())
{
    std::string image(reinterpret_cast<const char*>(magic), sizeof(magic));
    image += body;
    const uint256 hash = ReferenceHash(std::vector<unsigned char>(image.begin(), image.end()));
    return image + std::string(reinterpret_cast<const char*>(hash.begin()), 32);
}

// Names in dir that begin with strPrefix (for temporary files left behind).
inline std::vector<std::string> FilesStartingWith(const boost::filesystem::path& dir, const std::string& strPrefix)
{
    std::vector<std::string> vNames;
    for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it) {
        std::string name = it->path().filename().string();
        if (name.compare(0, strPrefix.size(), strPrefix) == 0)
            vNames.push_back(name);
    }
    return vNames;
}

#endif // TAVRIN_TEST_NET_NETFILE_UTIL_H
