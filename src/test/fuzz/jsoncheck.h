#ifndef TAVRIN_TEST_FUZZ_JSONCHECK_H
#define TAVRIN_TEST_FUZZ_JSONCHECK_H

#include <string>

// Runs one text through both JSON readers and, when it reads, through both
// writers and back, and checks what must hold for any input:
// - a text the exact reader takes, the lenient reader takes as the same value;
// - both written forms of a value read back (exactly), as the same value;
// - that value agrees with the one read: same shape, ints, booleans and
//   names, reals within the eight decimals, strings equal where they were
//   valid UTF-8;
// - writing it again and reading that back changes nothing but the last
//   decimal of a real.
// Returns "" when all holds, else what failed. Shared by the fuzz target and
// the unit test that replays its corpus.
std::string CheckJsonText(const std::string& text);

#endif // TAVRIN_TEST_FUZZ_JSONCHECK_H
