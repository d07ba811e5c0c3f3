/*
 * Translates between the text form of a dependency and its record. parseDependency cuts off the
 * name at the first '<', '>' or ',', then takes the bounds one by one and throws on the first that
 * does not fit. formatDependency writes the same notation from the fields.
 */
#include "dependency.h"

#include <pkgstream/version.h>

#include "failure.h"
#include "names.h"
#include "numbers.h"
#include "version_text.h"

Dependency parseDependency(const std::string& text)
{
    auto refuse = [&](const std::string& why) -> PackError {
        return PackError("dependency '" + printable(text) + "': " + why +
                         " (use NAME, NAME>=VERSION, NAME>=VERSION/BUILD or NAME>=VERSION,<=VERSION)");
    };
    auto version = [&](const std::string& field) {
        auto word = parseVersion(field);
        if (!word)
            throw refuse("'" + printable(field) + "' is not a version like 2.5.11, 2.5, 2.5alpha3, 2.5beta or 2.5rc2");
        return *word;
    };

    Dependency dependency;
    size_t end = text.find_first_of("<>,");
    dependency.name = text.substr(0, end);
    checkPackageName(dependency.name, "dependency name");

    bool haveMinimum = false, haveMaximum = false;
    while (end != std::string::npos) {
        size_t start = end;
        // The first bound starts at its operator, later ones after a comma. In "foo>=1.2,<=2.0"
        // the first pass has start 3 and takes ">=1.2"; the second has start 8, steps over the
        // comma and takes "<=2.0".
        if (start > dependency.name.size()) {
            if (text[start] != ',')
                throw refuse("bounds are separated by ','");
            ++start;
        }
        end = text.find(',', start);
        // Without a further comma, end is npos and substr stops at the end of the text; a trailing
        // comma gives an empty bound, refused below.
        std::string bound = text.substr(start, end - start);
        // A minimum counts only as the first bound, so "<=2.0,>=1.2" and a second minimum are
        // refused.
        if (bound.compare(0, 2, ">=") == 0 && !haveMinimum && !haveMaximum) {
            haveMinimum = true;
            std::string field = bound.substr(2);
            size_t slash = field.find('/');
            dependency.minVersion = version(field.substr(0, slash));
            if (slash != std::string::npos) {
                auto build = parseDecimal(field.substr(slash + 1), 0xFFFFFFFF);
                if (!build)
                    throw refuse("the build after '/' is not a number of seconds");
                dependency.minBuild = uint32_t(*build);
            }
        } else if (bound.compare(0, 2, "<=") == 0 && !haveMaximum) {
            haveMaximum = true;
            dependency.maxVersion = version(bound.substr(2));
        } else {
            throw refuse("'" + printable(bound) + "' is not a bound");
        }
    }
    return dependency;
}

std::string formatDependency(const Dependency& dependency)
{
    std::string text = dependency.name;
    // Zero stands for no bound. A build with version zero still prints the version, since a build
    // is written only after one.
    if (dependency.minVersion || dependency.minBuild) {
        text += ">=";
        text += versionString(dependency.minVersion);
        if (dependency.minBuild)
            text += "/" + std::to_string(dependency.minBuild);
    }
    if (dependency.maxVersion) {
        if (dependency.minVersion || dependency.minBuild)
            text += ",";
        text += "<=";
        text += versionString(dependency.maxVersion);
    }
    return text;
}
