// The bounded map of request times: eviction by smallest value, updates that
// move an entry in the value order, erasure.

#include "limitedmap.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<int> Keys(const limitedmap<int, int>& map)
{
    std::vector<int> v;
    for (const auto& entry : map)
        v.push_back(entry.first);
    return v;
}

TEST(LimitedMap, InsertEvictsTheSmallestValue)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> inserts; // (key, value) in order
        std::vector<int> keys;                    // what is left, in key order
    };
    const Case cases[] = {
        {"below the bound", {{1, 10}, {2, 20}, {3, 30}}, {1, 2, 3}},
        {"the fourth reaches it", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, {2, 3, 4}},
        {"smallest value, not the first key", {{1, 30}, {2, 10}, {3, 20}, {4, 40}}, {1, 3, 4}},
        {"the new entry stays even when smallest", {{1, 10}, {2, 20}, {3, 30}, {4, 5}}, {2, 3, 4}},
        {"a present key changes nothing", {{1, 10}, {2, 20}, {1, 99}}, {1, 2}},
        {"equal values go in insertion order", {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        limitedmap<int, int> map(4);
        for (const auto& kv : c.inserts)
            map.insert(kv);
        EXPECT_EQ(Keys(map), c.keys) << c.name;
        EXPECT_LE(map.size(), 3u) << c.name;
    }
    limitedmap<int, int> map(4);
    map.insert({1, 10});
    map.insert({1, 99});
    EXPECT_EQ(map.find(1)->second, 10);
}

TEST(LimitedMap, UpdateMovesTheEntryInValueOrder)
{
    limitedmap<int, int> map(4);
    map.insert({1, 10});
    map.insert({2, 20});
    map.insert({3, 30});
    map.update(map.find(1), 50); // 2 now has the smallest value
    EXPECT_EQ(map.find(1)->second, 50);
    map.insert({4, 40});
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 3, 4}));

    map.erase(3);
    map.erase(7); // absent: nothing
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 4}));
    map.insert({5, 45});
    map.insert({6, 60}); // evicts 4 (40), the smallest left
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 5, 6}));
}

TEST(LimitedMap, ZeroMeansUnbounded)
{
    limitedmap<int, int> map;
    for (int i = 0; i < 1000; i++)
        map.insert({i, -i});
    EXPECT_EQ(map.size(), 1000u);
}

TEST(LimitedMap, RequestTimesAtTheirBound)
{
    // The shape of mapAlreadyAskedFor: at 49,999 items a new one evicts the
    // one scheduled earliest and the count stays.
    limitedmap<CInv, int64_t> map(50000);
    for (int i = 0; i < 49999; i++)
        map.insert({CInv(INV_TX, uint256(i + 1)), 1000000 + i});
    ASSERT_EQ(map.size(), 49999u);
    map.insert({CInv(INV_BLOCK, uint256(1)), 1});
    EXPECT_EQ(map.size(), 49999u);
    EXPECT_EQ(map.count(CInv(INV_TX, uint256(1))), 0u);
    EXPECT_EQ(map.count(CInv(INV_TX, uint256(2))), 1u);
    EXPECT_EQ(map.count(CInv(INV_BLOCK, uint256(1))), 1u);
}

} // namespace
