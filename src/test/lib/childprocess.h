#ifndef TAVRIN_TEST_LIB_CHILDPROCESS_H
#define TAVRIN_TEST_LIB_CHILDPROCESS_H

#include <string>
#include <vector>

// Runs args[0], looked up on PATH, with the rest as its arguments, and waits
// for it. Returns its exit status; 127 when it could not be started, -1 when
// it did not exit normally. Its standard output goes to *pstrOutput when given
// (else it is dropped); its standard error stays the test's.
int RunProgram(const std::vector<std::string>& args, std::string* pstrOutput = nullptr);

#endif // TAVRIN_TEST_LIB_CHILDPROCESS_H
