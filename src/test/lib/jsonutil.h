#ifndef TAVRIN_TEST_LIB_JSONUTIL_H
#define TAVRIN_TEST_LIB_JSONUTIL_H

#include "jsonreader.h"

#include <gtest/gtest.h>

#include <string>

// The JSON value a test writes as text; a text that does not read (exactly)
// fails the test and gives null. Only for binaries that link the JSON layer.
inline json_spirit::Value ReadJSON(const std::string& text)
{
    json_spirit::Value v;
    EXPECT_TRUE(json_spirit::read_string_exact(text, v)) << text;
    return v;
}

#endif // TAVRIN_TEST_LIB_JSONUTIL_H
