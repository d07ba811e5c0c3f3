#ifndef PKGUNPACK_DIRECTORY_TIMES_H
#define PKGUNPACK_DIRECTORY_TIMES_H

#include <cstdint>
#include <string>
#include <vector>

class Root;

// Directories created for the current package, in order of creation, each
// with its entry's time. Creating entries inside a directory changes its
// time, so the times are set again once the whole section is installed.
class DirectoryTimes {
public:
    struct Element {
        uint32_t time;
        std::string name;   // relative to the root
    };

    DirectoryTimes() { elements_.reserve(10); }

    void add(const char* name, uint32_t time) { elements_.push_back({time, name}); }
    // Sets access and modification time of every directory, in order, then
    // empties the list. Failures are passed over.
    void apply(const Root& root);

    const std::vector<Element>& elements() const { return elements_; }
    void clear() { elements_.clear(); }

private:
    std::vector<Element> elements_;
};

#endif
