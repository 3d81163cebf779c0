#ifndef TAVRIN_LIMITEDMAP_H
#define TAVRIN_LIMITEDMAP_H

#include "check.h"

#include <cstddef>
#include <map>
#include <utility>

// A map that keeps fewer than a maximum number of entries: an insert that
// brings it to the maximum first drops the entry with the smallest value, so
// it holds at most nMaxSize - 1 (a maximum of 0 means no bound). A second
// index ordered by value finds that entry without a scan. Not thread-safe:
// the owner guards it.
template <typename K, typename V>
class limitedmap
{
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef std::pair<const key_type, mapped_type> value_type;
    typedef typename std::map<K, V>::const_iterator const_iterator;
    typedef typename std::map<K, V>::size_type size_type;

    explicit limitedmap(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }
    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    const_iterator find(const key_type& k) const { return map.find(k); }
    size_type count(const key_type& k) const { return map.count(k); }
    size_type max_size() const { return nMaxSize; }

    // Nothing changes when the key is present. The new entry is never the
    // one dropped, even when its value is the smallest.
    void insert(const value_type& x)
    {
        std::pair<iterator, bool> ret = map.insert(x);
        if (!ret.second)
            return;
        if (nMaxSize != 0 && map.size() == nMaxSize) {
            map.erase(rmap.begin()->second);
            rmap.erase(rmap.begin());
        }
        rmap.insert(std::make_pair(x.second, ret.first));
    }

    void erase(const key_type& k)
    {
        iterator itTarget = map.find(k);
        if (itTarget == map.end())
            return;
        rmap.erase(FindInValueIndex(itTarget));
        map.erase(itTarget);
    }

    // Gives an entry found by find() a new value.
    void update(const_iterator itIn, const mapped_type& v)
    {
        // A const_iterator of our own map names the same node as an iterator.
        iterator itTarget = map.erase(itIn, itIn);
        rmap.erase(FindInValueIndex(itTarget));
        itTarget->second = v;
        rmap.insert(std::make_pair(v, itTarget));
    }

private:
    typedef typename std::map<K, V>::iterator iterator;
    typedef typename std::multimap<V, iterator>::iterator rmap_iterator;

    // The value index's entry of itTarget, among those with its value.
    rmap_iterator FindInValueIndex(iterator itTarget)
    {
        std::pair<rmap_iterator, rmap_iterator> range = rmap.equal_range(itTarget->second);
        for (rmap_iterator it = range.first; it != range.second; ++it)
            if (it->second == itTarget)
                return it;
        ALWAYS_ASSERT(!"entry missing from the value index");
        return rmap.end();
    }

    std::map<K, V> map;
    std::multimap<V, iterator> rmap;
    size_type nMaxSize;
};

#endif // TAVRIN_LIMITEDMAP_H
