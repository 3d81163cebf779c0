// Replays the JSON reader's fuzzing corpus through the fuzz target's own
// check, so every build (not only the Clang fuzzing one) holds the
// properties for the inputs fuzzing found interesting.

#include "test/fuzz/jsoncheck.h"

#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonFuzzCorpus, EveryInputHoldsTheProperties)
{
    namespace fs = boost::filesystem;
    int nFiles = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TAVRIN_JSON_CORPUS_DIR)) {
        if (!fs::is_regular_file(entry.path()))
            continue;
        ++nFiles;
        EXPECT_EQ(CheckJsonText(ReadFileContent(entry.path())), "") << entry.path().filename().string();
    }
    EXPECT_GE(nFiles, 20) << "corpus missing at " << TAVRIN_JSON_CORPUS_DIR;
}

} // namespace
