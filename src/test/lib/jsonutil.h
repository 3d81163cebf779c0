#ifndef TAVRIN_TEST_LIB_JSONUTIL_H
#define TAVRIN_TEST_LIB_JSONUTIL_H

#include "jsonreader.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

// The JSON value a test writes as text; a text that does not read (exactly)
// fails the test and gives null. Only for binaries that link the JSON layer.
inline json_spirit::Value ReadJSON(const std::string& text)
{
    json_spirit::Value v;
    EXPECT_TRUE(json_spirit::read_string_exact(text, v)) << text;
    return v;
}

// The names of an object's members in order, one blank between them, so a
// test sees order and repeated names at a glance.
inline std::string MemberNames(const json_spirit::Object& obj)
{
    std::string s;
    for (const json_spirit::Pair& p : obj)
        s += (s.empty() ? "" : " ") + p.name_;
    return s;
}

// "code message" of the JSON-RPC error f throws, "-1 text" for a standard
// exception (as the dispatcher reports it), or "ok".
inline std::string RPCOutcome(const std::function<void()>& f)
{
    try {
        f();
    } catch (const json_spirit::Object& error) {
        return std::to_string(find_value(error, "code").get_int()) + " " + find_value(error, "message").get_str();
    } catch (const std::exception& e) {
        return std::string("-1 ") + e.what();
    }
    return "ok";
}

#endif // TAVRIN_TEST_LIB_JSONUTIL_H
