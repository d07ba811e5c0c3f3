#ifndef PKGPACK_DEPENDENCY_H
#define PKGPACK_DEPENDENCY_H

#include <string>

#include <pkgformat/package_records.h>

// NAME, NAME>=VERSION, NAME>=VERSION/BUILD, NAME<=VERSION and the
// minimum and maximum together, NAME>=VERSION[/BUILD],<=VERSION.
// Throws PackError naming the text when it is none of these.
Dependency parseDependency(const std::string& text);

// The same notation back, as pkgpack list shows it.
std::string formatDependency(const Dependency& dependency);

#endif
