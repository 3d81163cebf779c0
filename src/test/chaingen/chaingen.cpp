// tavrin-chaingen: writes a chain mined on the test-only parameter set as an
// external block file, for the import tests. Built with the tests and never
// installed.
//
//   tavrin-chaingen -out=<file> -blocks=<n> [-txperblock=<k>] [-hashes=<file>]
//
// The blocks are mined and processed by the node's own code in a temporary
// data directory, so the file holds a chain a node accepts. With -hashes the
// hash of each block is written too, one line per height from 0 (genesis).
// -?, -h, -help and --help print the usage and make nothing.

#include "chainparams.h"
#include "key.h"
#include "pubkey.h"
#include "util.h"

#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

static const char* const USAGE =
    "Usage: tavrin-chaingen -out=<file> -blocks=<n> [-txperblock=<k>] [-hashes=<file>]\n";

int main(int argc, char* argv[])
{
    if (IsHelpRequest(argc, argv)) {
        fputs(USAGE, stdout);
        return 0;
    }
    ParseParameters(argc, argv);
    const std::string strOut = GetArg("-out", "");
    const int nBlocks = (int)GetArg("-blocks", 0);
    const int nTxPerBlock = (int)GetArg("-txperblock", 0);
    const std::string strHashes = GetArg("-hashes", "");
    if (strOut.empty() || nBlocks <= 0) {
        fputs(USAGE, stderr);
        return 1;
    }

    ECC_Start();
    int nResult = 0;
    {
        ECCVerifyHandle verifyHandle;
        const boost::filesystem::path pathWork = MakeUniqueTempDir("tavrin_chaingen");
        try {
            mapArgs["-datadir"] = pathWork.string();
            SelectParamsForTesting(TestOnlyParams());
            ClearDatadirCache();
            std::ofstream out(strOut, std::ios::binary | std::ios::trunc);
            std::ofstream hashes;
            if (!strHashes.empty())
                hashes.open(strHashes, std::ios::trunc);
            hashes << Params().HashGenesisBlock().GetHex() << "\n";
            MinedChain chain;
            const int nStep = 100;
            for (int nDone = 0; nDone < nBlocks; nDone += nStep) {
                for (const CBlock& block : chain.MineWithSpends(std::min(nStep, nBlocks - nDone), nTxPerBlock)) {
                    out << BlockRecord(block);
                    hashes << block.GetHash().GetHex() << "\n";
                }
            }
            if (!out.good() || (!strHashes.empty() && !hashes.good()))
                throw std::runtime_error("cannot write the output");
        } catch (const std::exception& e) {
            fprintf(stderr, "tavrin-chaingen: %s\n", e.what());
            nResult = 1;
        }
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathWork, ec);
    }
    ECC_Stop();
    return nResult;
}
