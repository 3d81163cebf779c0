// libFuzzer target for the JSON reader and writer (see jsoncheck.h for what
// it checks). Built with -DTAVRIN_FUZZ=ON under Clang; run by hand, e.g.
//   build-fuzz/src/test/fuzz/fuzz_json_reader -max_len=4096 corpus-dir src/test/data/json_corpus

#include "test/fuzz/jsoncheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string failure = CheckJsonText(std::string((const char*)data, size));
    if (!failure.empty()) {
        fprintf(stderr, "%s\n", failure.c_str());
        abort();
    }
    return 0;
}
