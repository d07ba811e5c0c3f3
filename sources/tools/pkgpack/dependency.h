#ifndef PKGPACK_DEPENDENCY_H
#define PKGPACK_DEPENDENCY_H

#include <cstdint>
#include <string>

// One record of a package's dependency list: the package it requires and
// the versions it accepts. 0 means "no bound".
struct Dependency {
    std::string name;
    uint32_t minVersion = 0;
    uint32_t minBuild = 0;
    uint32_t maxVersion = 0;

    bool operator==(const Dependency&) const = default;
};

// NAME, NAME>=VERSION, NAME>=VERSION/BUILD, NAME<=VERSION and the
// minimum and maximum together, NAME>=VERSION[/BUILD],<=VERSION.
// Throws PackError naming the text when it is none of these.
Dependency parseDependency(const std::string& text);

// The same notation back, as pkgpack list shows it.
std::string formatDependency(const Dependency& dependency);

#endif
