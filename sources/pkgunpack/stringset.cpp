/*
 * Keeps strings in a hash table of singly linked chains, each string in one allocation with its
 * node. Growing relinks the nodes without copying them, so the text pointers that list and
 * sortedList hand out stay valid until that string is removed or the set is cleared or destroyed.
 */
#include "stringset.h"

#include <algorithm>
#include <cstring>

struct StringSet::Node {
    Node* next;
    size_t length;
    char text[1];   // length bytes and a NUL, allocated with the node

    static Node* make(std::string_view s, Node* next)
    {
        // Raw memory sized to the string: "abc" takes the offset of text plus 4 bytes. It must go
        // back through release, which uses the matching operator delete.
        void* memory = ::operator new(offsetof(Node, text) + s.size() + 1);
        Node* node = static_cast<Node*>(memory);
        node->next = next;
        node->length = s.size();
        memcpy(node->text, s.data(), s.size());
        node->text[s.size()] = '\0';
        return node;
    }
    static void release(Node* node) { ::operator delete(node); }
    bool equals(std::string_view s) const
    {
        return length == s.size() && memcmp(text, s.data(), length) == 0;
    }
};

StringSet::StringSet() : buckets_(11, nullptr) {}

StringSet::~StringSet()
{
    clear();
}

// h = 2h XOR b, with b a signed byte: bytes above 0x7F enter sign-extended.
uint32_t StringSet::hash(std::string_view s)
{
    uint32_t h = 0;
    // For "ab": h becomes 97, then 194 XOR 98 = 160, which is bucket 6 of 11.
    for (char c : s)
        h = (h << 1) ^ uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

void StringSet::grow()
{
    std::vector<Node*> bigger(2 * buckets_.size() + 1, nullptr);
    for (Node* chain : buckets_) {
        while (chain) {
            Node* node = chain;
            // The next pointer is taken before the node is relinked, since pushing it onto its new
            // chain overwrites it.
            chain = node->next;
            Node*& head = bigger[hash({node->text, node->length}) % bigger.size()];
            node->next = head;
            head = node;
        }
    }
    buckets_.swap(bigger);
}

void StringSet::insert(std::string_view s)
{
    uint32_t n = bucketCount();
    // With 11 buckets the limit is 5 + 0, so an insert that finds 5 strings held grows the table
    // to 23, even if its string turns out to be a duplicate.
    if (count_ + 1 > n / 2 + n / 16)
        grow();
    // Looked up only after growing, which replaces the bucket array and would leave this pointer
    // dangling.
    Node** link = chainOf(s);
    for (; *link; link = &(*link)->next) {
        if ((*link)->equals(s))
            return;   // already held; the stored copy is identical
    }
    *link = Node::make(s, nullptr);
    count_++;
}

void StringSet::remove(std::string_view s)
{
    for (Node** link = chainOf(s); *link; link = &(*link)->next) {
        if ((*link)->equals(s)) {
            // link points at whatever refers to the node, bucket head or predecessor, so both
            // cases unlink alike.
            Node* node = *link;
            *link = node->next;
            Node::release(node);
            count_--;
            return;
        }
    }
}

bool StringSet::contains(std::string_view s) const
{
    for (Node* node = buckets_[hash(s) % buckets_.size()]; node; node = node->next)
        if (node->equals(s))
            return true;
    return false;
}

std::vector<const char*> StringSet::list() const
{
    std::vector<const char*> all;
    all.reserve(count_);
    for (Node* chain : buckets_)
        for (Node* node = chain; node; node = node->next)
            all.push_back(node->text);
    return all;
}

void StringSet::clear()
{
    for (Node*& chain : buckets_) {
        while (chain) {
            Node* node = chain;
            chain = node->next;
            Node::release(node);
        }
    }
    // The buckets stay at their grown number; only the nodes go.
    count_ = 0;
}

std::vector<const char*> sortedList(const StringSet& set)
{
    std::vector<const char*> names = set.list();
    std::sort(names.begin(), names.end(),
              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    return names;
}
