// A map and a set kept as one array of entries sorted by key: the passes'
// tables of a few dozen symbols or calls are looked up on every visit and
// filled once each, so they live in one block instead of a node per entry.
// Iteration is in key order; inserting or erasing moves the entries behind
// the position and invalidates iterators past it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

template <typename Key, typename Value>
class SortedVectorMap {
  public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    void reserve(size_t count) { entries_.reserve(count); }

    iterator find(const Key& key) {
        const iterator at = LowerBound(entries_, key);
        return at != entries_.end() && at->first == key ? at : entries_.end();
    }
    const_iterator find(const Key& key) const {
        const const_iterator at = LowerBound(entries_, key);
        return at != entries_.end() && at->first == key ? at : entries_.end();
    }
    size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }

    Value& operator[](const Key& key) {
        iterator at = LowerBound(entries_, key);
        if (at == entries_.end() || !(at->first == key)) at = entries_.insert(at, {key, Value{}});
        return at->second;
    }

    iterator erase(const_iterator at) { return entries_.erase(at); }
    size_t erase(const Key& key) {
        const iterator at = find(key);
        if (at == entries_.end()) return 0;
        entries_.erase(at);
        return 1;
    }

  private:
    template <typename Entries>
    static auto LowerBound(Entries& entries, const Key& key) {
        return std::lower_bound(
            entries.begin(), entries.end(), key,
            [](const value_type& e, const Key& k) { return std::less<Key>()(e.first, k); });
    }

    std::vector<value_type> entries_;
};

template <typename Key>
class SortedVectorSet {
  public:
    using const_iterator = typename std::vector<Key>::const_iterator;

    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    size_t capacity() const { return keys_.capacity(); }
    void reserve(size_t count) { keys_.reserve(count); }

    void insert(const Key& key) {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), key, std::less<Key>());
        if (at == keys_.end() || !(*at == key)) keys_.insert(at, key);
    }
    size_t count(const Key& key) const {
        return std::binary_search(keys_.begin(), keys_.end(), key, std::less<Key>()) ? 1 : 0;
    }

  private:
    std::vector<Key> keys_;
};
