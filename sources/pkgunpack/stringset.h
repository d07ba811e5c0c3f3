#ifndef PKGUNPACK_STRINGSET_H
#define PKGUNPACK_STRINGSET_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A set of strings: a hash table with separate chaining that grows to
// 2n+1 buckets before it would hold more than about 9/16 of an element per
// bucket. Lookups cost one hash and a short chain walk.
class StringSet {
public:
    StringSet();
    ~StringSet();
    StringSet(const StringSet&) = delete;
    StringSet& operator=(const StringSet&) = delete;

    void insert(std::string_view s);
    void remove(std::string_view s);
    bool contains(std::string_view s) const;
    // Every string, buckets in index order, each chain from head to tail.
    std::vector<const char*> list() const;
    void clear();

    uint32_t size() const { return count_; }
    uint32_t bucketCount() const { return uint32_t(buckets_.size()); }

    static uint32_t hash(std::string_view s);

private:
    struct Node;
    std::vector<Node*> buckets_;
    uint32_t count_ = 0;

    void grow();
    Node** chainOf(std::string_view s) { return &buckets_[hash(s) % buckets_.size()]; }
};

// Byte-wise ascending sort of the strings of a set (deps lines, stale names).
std::vector<const char*> sortedList(const StringSet& set);

#endif
