/*
 * Runs the pkgpack binary through the shared program runner and returns its outcome, in builds
 * that define PKGPACK_BIN.
 */
#ifndef PKGPACK_RUN_H
#define PKGPACK_RUN_H

// pkgpack run with its output captured.

#include <string>
#include <vector>

#include <test_support/program_run.h>

namespace pkgpack_test {

using test_support::check;
using test_support::isRoot;
using test_support::Outcome;
using test_support::run;

#ifdef PKGPACK_BIN
inline Outcome pkgpack(std::vector<std::string> args, const std::string& inputPath = "/dev/null",
                   std::vector<std::string> environment = {})
{
    args.insert(args.begin(), PKGPACK_BIN);
    // Fixes the time zone, so that listed times do not depend on the machine.
    environment.push_back("TZ=UTC");
    return run(args, inputPath, environment);
}
#endif

}  // namespace pkgpack_test

#endif
