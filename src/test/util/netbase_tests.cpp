#include "netbase.h"
#include "serialize.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Numeric addresses only; name resolution is not part of these types.
CNetAddr Addr(const std::string& text)
{
    struct in_addr a4;
    struct in6_addr a6;
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1)
        return CNetAddr(a4);
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1)
        return CNetAddr(a6);
    CNetAddr special;
    EXPECT_TRUE(special.SetSpecial(text)) << text;
    return special;
}

const char* const ONION = "pg6mmjiyjmcrsslv.onion";

TEST(NetAddr, Classification)
{
    struct Case {
        const char* text;
        bool valid;
        bool routable;
        Network net;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false, NET_UNROUTABLE},
        {"10.1.2.3", true, false, NET_UNROUTABLE},
        {"192.168.0.1", true, false, NET_UNROUTABLE},
        {"172.16.0.1", true, false, NET_UNROUTABLE},
        {"172.32.0.1", true, true, NET_IPV4},
        {"169.254.1.1", true, false, NET_UNROUTABLE},
        {"0.1.2.3", true, false, NET_UNROUTABLE},
        {"0.0.0.0", false, false, NET_UNROUTABLE},
        {"255.255.255.255", false, false, NET_UNROUTABLE},
        {"1.2.3.4", true, true, NET_IPV4},
        {"224.0.0.1", true, true, NET_IPV4}, // multicast counts as routable
        {"::", false, false, NET_UNROUTABLE},
        {"::1", true, false, NET_UNROUTABLE},
        {"2001:db8::1", false, false, NET_UNROUTABLE},
        {"fe80::1", true, false, NET_UNROUTABLE},
        {"fc00::1", true, false, NET_UNROUTABLE},
        {"2001:10::1", true, false, NET_UNROUTABLE},
        {"2002:102:304::1", true, true, NET_IPV6},
        {"2001::1", true, true, NET_IPV6},
        {"2a00:1450::1", true, true, NET_IPV6},
        {"::ffff:0:1.2.3.4", true, true, NET_IPV6}, // RFC 6145
        {"0:0:0:ff:ff00::1", false, false, NET_UNROUTABLE}, // IPv4 prefix misplaced
        {ONION, true, true, NET_TOR},
    };
    for (const Case& c : cases) {
        CNetAddr a = Addr(c.text);
        EXPECT_EQ(a.IsValid(), c.valid) << c.text;
        EXPECT_EQ(a.IsRoutable(), c.routable) << c.text;
        EXPECT_EQ(a.GetNetwork(), c.net) << c.text;
    }
    EXPECT_TRUE(Addr("1.2.3.4").IsIPv4());
    EXPECT_TRUE(Addr("2001::1").IsRFC4380());
    EXPECT_TRUE(Addr("64:ff9b::1.2.3.4").IsRFC6052());
    EXPECT_TRUE(Addr("ff02::1").IsMulticast());
    EXPECT_TRUE(Addr(ONION).IsTor());
    EXPECT_FALSE(Addr(ONION).IsIPv6());
    EXPECT_EQ(Addr("1.2.3.4").GetByte(3), 1u);
}

TEST(NetAddr, Groups)
{
    struct Case {
        const char* text;
        const char* group;
    };
    const Case cases[] = {
        {"127.0.0.1", "00"},
        {"10.1.2.3", "00"},
        {"1.2.3.4", "010102"},
        {"1.2.200.200", "010102"},
        {"::ffff:0:1.2.3.4", "010102"}, // RFC 6145
        {"64:ff9b::1.2.3.4", "010102"},  // RFC 6052
        {"2002:102:304::1", "010102"},   // 6to4
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2", "01c000"}, // Teredo
        {"2001:470:abcd::1", "0220010470af"},
        {"2001:470:abc0::2", "0220010470af"},
        {"2a00:1450:4001::1", "022a001450"},
        {ONION, "037f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStr(Addr(c.text).GetGroup()), c.group) << c.text;
}

TEST(NetAddr, Text)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"2001:db8:0:0:1::1", "2001:db8::1:0:0:1"},
        {"::1", "::1"},
        {ONION, ONION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Addr(c.text).ToStringIP(), c.shown) << c.text;
        EXPECT_EQ(Addr(c.text).ToString(), c.shown) << c.text;
    }
}

TEST(NetAddr, SetSpecial)
{
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"pg6mmjiyjmcrsslv.onion", true},
        {"PG6MMJIYJMCRSSLV.onion", true},  // either letter case
        {"pg6mmjiyjmcrssl.onion", false},   // 9 bytes
        {"pg6mmjiyjmcrsslvaa.onion", false}, // 11 bytes
        {".onion", false},
        {"pg6mmjiyjmcrsslv.ONION", false},  // the suffix is case-sensitive
        {"pg6mmjiyjmcrsslv.oc.b32.i2p", true},
        {".oc.b32.i2p", false},
        {"example.com", false},
    };
    for (const Case& c : cases) {
        CNetAddr a = Addr("1.2.3.4");
        EXPECT_EQ(a.SetSpecial(c.name), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(a, Addr("1.2.3.4")) << c.name << " changed the address";
        }
    }
    CNetAddr i2p;
    ASSERT_TRUE(i2p.SetSpecial("pg6mmjiyjmcrsslv.oc.b32.i2p"));
    EXPECT_TRUE(i2p.IsI2P());
    EXPECT_EQ(i2p.ToStringIP(), "pg6mmjiyjmcrsslv.oc.b32.i2p");
    EXPECT_EQ(i2p.GetNetwork(), NET_I2P);
}

TEST(NetAddr, OrderingByBytes)
{
    std::vector<CNetAddr> sorted = {Addr("::1"), Addr("0.0.0.1"), Addr("1.2.3.4"), Addr("1.2.3.5"),
                                    Addr("2001::1"), Addr(ONION), Addr("ff02::1")};
    for (size_t i = 0; i + 1 < sorted.size(); i++) {
        EXPECT_TRUE(sorted[i] < sorted[i + 1]) << sorted[i].ToString() << " < " << sorted[i + 1].ToString();
        EXPECT_FALSE(sorted[i + 1] < sorted[i]);
        EXPECT_TRUE(sorted[i] != sorted[i + 1]);
    }
    EXPECT_TRUE(Addr("1.2.3.4") == Addr("::ffff:1.2.3.4"));
    std::set<CNetAddr> set(sorted.begin(), sorted.end());
    EXPECT_EQ(set.size(), sorted.size());
}

TEST(NetAddr, HashIsStable)
{
    EXPECT_EQ(Addr("1.2.3.4").GetHash(), Addr("1.2.3.4").GetHash());
    EXPECT_NE(Addr("1.2.3.4").GetHash(), Addr("1.2.3.5").GetHash());
}

TEST(NetAddr, Reachability)
{
    struct Case {
        const char* ours;
        const char* peer; // nullptr: no peer given
        int reach;
    };
    const Case cases[] = {
        {"1.2.3.4", nullptr, REACH_IPV4},
        {ONION, nullptr, REACH_PRIVATE},
        {"10.0.0.1", "1.2.3.4", REACH_NONE},
        {"10.0.0.1", nullptr, REACH_NONE},
        {"2a00::1", "2a01::1", REACH_IPV6_NATIVE},
        {"2002:102:304::1", "2a01::1", REACH_IPV6_TUNNEL},
        {"2a00::1", "1.2.3.4", REACH_DEFAULT},
        {"1.2.3.4", "2a01::1", REACH_IPV4},
        {ONION, ONION, REACH_PRIVATE},
        {"2001::1", "2a01::1", REACH_TEREDO},
        {"2a00::1", "2001::2", REACH_IPV6_TUNNEL},
        {"2a00::1", "10.0.0.1", REACH_IPV6_TUNNEL}, // an unroutable peer counts as none given
    };
    for (const Case& c : cases) {
        CNetAddr peer;
        if (c.peer)
            peer = Addr(c.peer);
        EXPECT_EQ(Addr(c.ours).GetReachabilityFrom(c.peer ? &peer : nullptr), c.reach)
            << c.ours << " from " << (c.peer ? c.peer : "(none)");
    }
}

TEST(Service, TextKeyAndOrder)
{
    CService v4(Addr("1.2.3.4"), 258);
    CService v6(Addr("2001:db8::1"), 8333);
    CService onion(Addr(ONION), 9050);
    EXPECT_EQ(v4.ToString(), "1.2.3.4:258");
    EXPECT_EQ(v6.ToString(), "[2001:db8::1]:8333");
    EXPECT_EQ(onion.ToStringIPPort(), std::string(ONION) + ":9050");
    EXPECT_EQ(v4.ToStringPort(), "258");
    std::vector<unsigned char> key = v4.GetKey();
    ASSERT_EQ(key.size(), 18u);
    EXPECT_EQ(key[16], 0x01);
    EXPECT_EQ(key[17], 0x02);

    CService v4b(Addr("1.2.3.4"), 259);
    EXPECT_TRUE(v4 < v4b);
    EXPECT_TRUE(v4 != v4b);
    EXPECT_TRUE((CNetAddr)v4 == (CNetAddr)v4b);
    EXPECT_TRUE(CService(Addr("1.2.3.3"), 9999) < v4);
}

TEST(Service, SockAddrRoundTrip)
{
    const CService services[] = {CService(Addr("1.2.3.4"), 31944), CService(Addr("2a00:1450::9"), 1)};
    for (const CService& s : services) {
        struct sockaddr_storage ss;
        socklen_t len = sizeof(ss);
        ASSERT_TRUE(s.GetSockAddr((struct sockaddr*)&ss, &len)) << s.ToString();
        EXPECT_EQ(len, s.IsIPv4() ? 16u : 28u);
        CService back;
        ASSERT_TRUE(back.SetSockAddr((struct sockaddr*)&ss));
        EXPECT_EQ(back, s);
    }
    struct sockaddr_storage ss;
    socklen_t len = 15;
    EXPECT_FALSE(CService(Addr("1.2.3.4"), 1).GetSockAddr((struct sockaddr*)&ss, &len));
    len = sizeof(ss);
    EXPECT_FALSE(CService(Addr(ONION), 1).GetSockAddr((struct sockaddr*)&ss, &len));
    ss.ss_family = AF_UNIX;
    CService unchanged(Addr("1.2.3.4"), 5);
    EXPECT_FALSE(unchanged.SetSockAddr((struct sockaddr*)&ss));
    EXPECT_EQ(unchanged, CService(Addr("1.2.3.4"), 5));
}

TEST(Service, SerialisedForms)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << CService(Addr("1.2.3.4"), 0x1234);
    ASSERT_EQ(ss.size(), 18u);
    std::vector<unsigned char> bytes(ss.begin(), ss.end());
    EXPECT_EQ(HexStr(bytes), "00000000000000000000ffff010203041234");
    CService back;
    ss >> back;
    EXPECT_EQ(back, CService(Addr("1.2.3.4"), 0x1234));

    CDataStream sn(SER_DISK, CLIENT_VERSION);
    sn << CSubNet(Addr("1.2.3.0"), 24);
    EXPECT_EQ(sn.size(), 33u);
    CSubNet subBack;
    sn >> subBack;
    EXPECT_EQ(subBack, CSubNet(Addr("1.2.3.0"), 24));
    EXPECT_TRUE(subBack.IsValid());
}

TEST(SubNet, MatchAndText)
{
    struct Case {
        CSubNet subnet;
        const char* text;
        std::vector<const char*> matches;
        std::vector<const char*> misses;
    };
    const Case cases[] = {
        {CSubNet(Addr("1.2.3.0"), 24), "1.2.3.0/24", {"1.2.3.77", "1.2.3.0"}, {"1.2.4.1"}},
        {CSubNet(Addr("1.2.3.0"), Addr("255.255.255.0")), "1.2.3.0/24", {"1.2.3.77"}, {"1.2.4.1"}},
        {CSubNet(Addr("1.2.3.128"), 25), "1.2.3.128/25", {"1.2.3.200"}, {"1.2.3.127"}},
        // Host bits are cleared: the range covers what it says.
        {CSubNet(Addr("1.2.3.4"), 24), "1.2.3.0/24", {"1.2.3.77"}, {"1.2.4.4"}},
        {CSubNet(Addr("1.2.3.4")), "1.2.3.4/32", {"1.2.3.4"}, {"1.2.3.5"}},
        {CSubNet(Addr("1.2.3.4"), 0), "0.0.0.0/0", {"8.8.8.8"}, {"2a00::1"}},
        {CSubNet(Addr("2a00::"), Addr("ffff:ffff::")), "2a00::/32", {"2a00::1234"}, {"2a01::"}},
        {CSubNet(Addr("2a00::1")), "2a00::1/128", {"2a00::1"}, {"2a00::2"}},
        {CSubNet(Addr("1.2.3.4"), Addr("255.0.255.0")), "1.0.3.0/255.0.255.0", {"1.9.3.9"}, {"1.9.4.9"}},
        {CSubNet(Addr("2a00::"), Addr("ffff:0:ffff::")), "2a00::/ffff:0:ffff:0:0:0:0:0", {"2a00:5::"}, {"2a01::"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.subnet.IsValid()) << c.text;
        EXPECT_EQ(c.subnet.ToString(), c.text);
        for (const char* m : c.matches)
            EXPECT_TRUE(c.subnet.Match(Addr(m))) << c.text << " should match " << m;
        for (const char* m : c.misses)
            EXPECT_FALSE(c.subnet.Match(Addr(m))) << c.text << " should not match " << m;
    }
}

TEST(SubNet, InvalidRanges)
{
    const CSubNet invalid[] = {
        CSubNet(),
        CSubNet(Addr("1.2.3.0"), 33),
        CSubNet(Addr("1.2.3.0"), -1),
        CSubNet(Addr("2a00::"), 129),
        CSubNet(CNetAddr()),
        // An invalid network address makes the range invalid whatever its mask.
        CSubNet(CNetAddr(), 8),
        CSubNet(Addr("0.0.0.0"), 0),
        CSubNet(Addr("255.255.255.255"), Addr("255.0.0.0")),
        // An IPv4 range takes only an IPv4 mask.
        CSubNet(Addr("1.2.3.0"), Addr("ffff::")),
    };
    for (const CSubNet& s : invalid) {
        EXPECT_FALSE(s.IsValid()) << s.ToString();
        EXPECT_FALSE(s.Match(Addr("1.2.3.4"))) << s.ToString();
    }
    EXPECT_TRUE(CSubNet(Addr("2a00::"), 128).IsValid());
    EXPECT_TRUE(CSubNet(Addr("1.2.3.4"), 32).IsValid());
    // An invalid candidate never matches, not even the everything-range.
    EXPECT_FALSE(CSubNet(Addr("1.2.3.4"), 0).Match(Addr("0.0.0.0")));
}

TEST(SubNet, Ordering)
{
    CSubNet a(Addr("1.2.3.0"), 24), b(Addr("1.2.3.0"), 25), c(Addr("1.2.4.0"), 24);
    EXPECT_TRUE(a < b); // same network, mask ff..00 below ff..80
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == CSubNet(Addr("1.2.3.99"), 24));
    EXPECT_TRUE(a != b);
}

} // namespace
