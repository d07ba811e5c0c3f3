/*
 * Checks the text notation for dependencies in both directions. Well-formed texts are parsed into
 * a Dependency and formatted back to the identical text, while malformed ones must throw PackError
 * with a telling phrase in the message.
 */
#include <gtest/gtest.h>

#include "dependency.h"
#include "failure.h"

namespace {

TEST(Dependency, ParsesEachNotation)
{
    // The fields are name, lowest version, its build and highest version, with 0 for a part the
    // text leaves out. 2.5.11 becomes 0x0205660B: 02, 05, 66 where no letters follow, and 0B for
    // 11. In the same place beta gives 62 and rc gives 63, so 2.6rc1 is 0x02066301. The last name
    // has exactly 16 characters, the longest allowed.
    const struct { const char* text; Dependency expected; } cases[] = {
        {"base", {"base", 0, 0, 0}},
        {"base>=2.5.11", {"base", 0x0205660B, 0, 0}},
        {"base>=2.5.11/1027324608", {"base", 0x0205660B, 1027324608, 0}},
        {"base>=2.5,<=2.6", {"base", 0x02056600, 0, 0x02066600}},
        {"base>=2.5beta/7,<=2.6rc1", {"base", 0x02056200, 7, 0x02066301}},
        {"base<=2.6", {"base", 0, 0, 0x02066600}},
        {"sixteen-chars-ok>=1.0", {"sixteen-chars-ok", 0x01006600, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDependency(c.text), c.expected);
        // The listing shows the same notation.
        EXPECT_EQ(formatDependency(c.expected), c.text);
    }
}

TEST(Dependency, RefusesMalformedSpecifications)
{
    // 4294967296 is 2^32, one more than 32 bits hold. Bounds must come lowest first, one of each,
    // with a comma between them; without the comma, "2.5<=2.6" is taken whole as a version.
    const struct { const char* text; const char* message; } cases[] = {
        {"", "dependency name is empty"},
        {">=2.5", "dependency name is empty"},
        {"seventeen-chars-x", "longer than 16 characters"},
        {"a/b>=1.0", "not usable as a database directory name"},
        {"base>=", "'' is not a version"},
        {"base>=2.5.0", "'2.5.0' is not a version"},
        {"base>=2.5/", "not a number of seconds"},
        {"base>=2.5/x", "not a number of seconds"},
        {"base>=2.5/4294967296", "not a number of seconds"},
        {"base>=2.5,", "'' is not a bound"},
        {"base>=2.5,>=2.6", "'>=2.6' is not a bound"},
        {"base<=2.6,>=2.5", "'>=2.5' is not a bound"},
        {"base<=2.6,<=2.7", "'<=2.7' is not a bound"},
        {"base>2.5", "'>2.5' is not a bound"},
        {"base,<=2.6", "'' is not a bound"},
        {"base>=2.5<=2.6", "'2.5<=2.6' is not a version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseDependency(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
