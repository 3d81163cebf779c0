/*
 * Checks two helpers from init.h: the parser that turns an output index text into a 32-bit number,
 * and the runner that carries out a list of named shutdown steps. The first is driven by a table
 * of texts, the second by lambdas that record their names, so that the order and completeness of a
 * run can be compared.
 */
#include "init.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(StartupMasternodeConf, OutputIndexTexts)
{
    struct Case {
        const char* pszText;
        bool fValid;
        uint32_t nIndex;
    };
    // A minus sign is accepted and wraps modulo 2^32, so -1 gives 4294967295 and -4294967295 gives
    // 1. The range limit applies to the digits before the wrap, which is why -4294967296 fails
    // although it would wrap to 0.
    const Case cases[] = {
        {"0", true, 0},
        {"1", true, 1},
        {"+7", true, 7},
        {"007", true, 7},
        {"4294967295", true, 4294967295u},
        {"-1", true, 4294967295u},
        {"-4294967295", true, 1},
        {"-0", true, 0},
        {"4294967296", false, 0},
        {"-4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"1x", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x1", false, 0},
        {"--1", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t nIndex = 12345;
        EXPECT_EQ(ParseOutputIndex(c.pszText, nIndex), c.fValid) << '"' << c.pszText << '"';
        if (c.fValid)
            EXPECT_EQ(nIndex, c.nIndex) << '"' << c.pszText << '"';
    }
}

TEST(StartupShutdownSteps, AFailedStepDoesNotStopTheRest)
{
    std::vector<std::string> ran;
    auto step = [&ran](const char* pszName) { return [&ran, pszName] { ran.push_back(pszName); }; };
    try {
        RunShutdownSteps({
            {"first", step("first")},
            {"second", [&ran] {
                 ran.push_back("second");
                 throw std::runtime_error("disk gone");
             }},
            {"third", [&ran] {
                 ran.push_back("third");
                 // An int is not a std::exception, so the runner has to catch more than that type
                 // to reach the last step.
                 throw 42;
             }},
            {"wallet close", step("wallet close")},
        });
        ADD_FAILURE() << "the failure was not passed on";
    } catch (const std::runtime_error& e) {
        // The first failure is the one passed on.
        EXPECT_EQ(std::string(e.what()), "disk gone");
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "wallet close"}));

    ran.clear();
    EXPECT_NO_THROW(RunShutdownSteps({{"only", step("only")}}));
    EXPECT_EQ(ran, std::vector<std::string>{"only"});
}

} // namespace
