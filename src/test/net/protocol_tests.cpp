/*
 * Checks the address record's defaults, what Init resets, and the bytes the record takes under
 * different stream types and versions. The stream test writes one record in each form, compares
 * the hex and reads it back. The target of the read starts with other values in its fields, so a
 * field that the form leaves out must come back as its default and not keep the old value.
 */
#include "protocol.h"
#include "utilstrencodings.h"
#include "version.h"

#include "test/lib/reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Address, DefaultsAndConstruction)
{
    CAddress empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetPort(), 0);
    EXPECT_EQ(empty.nServiceBits, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(empty.nSeenTime, 100000000u);
    EXPECT_EQ(empty.nLastTryTime, 0);

    CAddress addr(CService("1.2.3.4:8333"), 5);
    EXPECT_EQ(addr.ToString(), "1.2.3.4:8333");
    EXPECT_EQ(addr.nServiceBits, 5u);
    EXPECT_EQ(addr.nSeenTime, 100000000u);
    // Both times are moved off their defaults so that Init has something to put back.
    addr.nSeenTime = 7;
    addr.nLastTryTime = 8;
    addr.Init();
    EXPECT_EQ(addr.nServiceBits, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(addr.nSeenTime, 100000000u);
    EXPECT_EQ(addr.nLastTryTime, 0);
    EXPECT_EQ(addr.ToString(), "1.2.3.4:8333"); // the service stays
}

TEST(Address, FormsByStream)
{
    CAddress addr(CService("1.2.3.4:8333"), 5);
    addr.nSeenTime = 0x11223344;
    addr.nLastTryTime = 99; // never written
    const std::string service = "0500000000000000" "00000000000000000000ffff01020304" "208d";
    struct Case {
        int nType;
        int nVersion;
        std::string hex;
    };
    const Case cases[] = {
        {SER_NETWORK, 209, service},                    // before address times
        {SER_NETWORK, 31401, service},
        {SER_NETWORK, 31402, "44332211" + service},
        {SER_NETWORK, PROTOCOL_VERSION, "44332211" + service},
        {SER_GETHASH, PROTOCOL_VERSION, service},        // hashing leaves the time out
        {SER_DISK, CLIENT_VERSION, "41420f00" "44332211" + service}, // the stream version first
        {SER_DISK, 0, "00000000" "44332211" + service},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = SerializedBytes(addr, c.nType, c.nVersion);
        EXPECT_EQ(HexStr(bytes), c.hex) << c.nType << " " << c.nVersion;

        // Reading resets the record, then takes the fields of the form.
        CAddress back(CService("9.9.9.9:9"), 77);
        back.nSeenTime = 1;
        back.nLastTryTime = 2;
        CDataStream ss(bytes, c.nType, c.nVersion);
        ss >> back;
        EXPECT_TRUE(ss.empty()) << c.nType << " " << c.nVersion;
        EXPECT_EQ(back.ToString(), "1.2.3.4:8333");
        EXPECT_EQ(back.nServiceBits, 5u);
        // A form longer than the bare service part carries the time. The others must give the
        // default, not the 1 set before reading.
        EXPECT_EQ(back.nSeenTime, c.hex.size() > service.size() ? 0x11223344u : 100000000u) << c.nVersion;
        EXPECT_EQ(back.nLastTryTime, 0);
    }
}

} // namespace
