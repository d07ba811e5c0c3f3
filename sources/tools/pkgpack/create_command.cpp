/*
 * Packs a directory tree into one package, in a new stream file or at the end of an existing one.
 * createPackage turns the options into a plan, a source tree and, where asked for, an owner, a
 * previous release and a signing key; any of these steps may throw, so they come before the output
 * is opened. PackageBuilder then writes the package, the signature is made from the package's
 * start offset, and commit comes last. An exception on the way skips commit.
 */
#include "create_command.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sched.h>
#include <set>
#include <sys/stat.h>

#include "failure.h"
#include "names.h"
#include "numbers.h"
#include "output_file.h"
#include "package_builder.h"
#include <posixhandles/posix_handles.h>
#include "previous_release.h"
#include "sign_command.h"
#include "source_tree.h"
#include "version_text.h"

// The option wins over SOURCE_DATE_EPOCH, and that over the clock. A variable that is set but
// empty is an error, not a fallback to the clock, because parseDecimal refuses empty text.
static uint32_t buildTime(const std::optional<std::string>& given)
{
    if (given) {
        auto seconds = parseDecimal(*given, 0xFFFFFFFF);
        if (!seconds)
            throw PackError("build time '" + printable(*given) + "' is not a number of seconds since 1970");
        return uint32_t(*seconds);
    }
    // Reproducible builds set the time of everything they make here.
    if (const char* epoch = getenv("SOURCE_DATE_EPOCH")) {
        auto seconds = parseDecimal(epoch, 0xFFFFFFFF);
        if (!seconds)
            throw PackError(std::string("SOURCE_DATE_EPOCH '") + printable(epoch) +
                            "' is not a number of seconds since 1970");
        return uint32_t(*seconds);
    }
    return uint32_t(time(nullptr));
}

std::string readScript(const std::string& path, const char* which)
{
    StdioFile file(fopen(path.c_str(), "rb"));
    if (!file)
        failWithErrno(path);
    // One byte more than allowed is asked for, so an overlong file shows itself without being read
    // whole: 16384 bytes read means too long, 16383 is the longest accepted.
    std::string body(maxScriptBody + 1, '\0');
    size_t length = fread(body.data(), 1, body.size(), file.get());
    if (ferror(file.get()))
        failWithErrno(path);
    if (length > maxScriptBody)
        throw PackError(std::string(which) + " script " + path + " is over 16383 bytes");
    // The unread rest of the buffer is NUL bytes, so it must be cut off before the search below,
    // which would otherwise refuse every shorter script.
    body.resize(length);
    if (body.find('\0') != std::string::npos)
        throw PackError(std::string(which) + " script " + path + " holds a NUL byte");
    return body;
}

// The compressing threads: as many as asked, else one for each processor
// this process may run on (its affinity, not the machine's count).
static unsigned workerCount(const std::optional<std::string>& given)
{
    if (given) {
        auto count = parseDecimal(*given, maxWorkers);
        if (!count || *count == 0)
            throw PackError("-j '" + printable(*given) + "' is not a number of threads from 1 to " +
                            std::to_string(maxWorkers));
        return unsigned(*count);
    }
    cpu_set_t cores;
    // cpu_set_t has a fixed size, and the call fails where the kernel's mask is larger; one thread
    // then still does the work.
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return unsigned(std::clamp(CPU_COUNT(&cores), 1, int(maxWorkers)));
}

static PackagePlan makePlan(const CreateOptions& options, uint64_t packageLimit)
{
    PackagePlan plan;
    checkPackageName(options.name, "package name");
    plan.info.name = options.name;
    auto version = parseVersion(options.version);
    if (!version)
        throw PackError("version '" + printable(options.version) +
                        "' is not a version like 2.5.11, 2.5, 2.5alpha3, 2.5beta or 2.5rc2");
    plan.info.version = *version;
    plan.info.build = buildTime(options.build);

    if (options.depends.size() > maxDependencies)
        throw PackError(std::to_string(options.depends.size()) +
                        " dependencies are more than a package can hold (65535)");
    for (const std::string& text : options.depends)
        plan.dependencies.push_back(parseDependency(text));

    plan.descriptionPath = options.description;
    if (options.oninstall)
        plan.oninstall = readScript(*options.oninstall, "oninstall");
    if (options.onuninstall)
        plan.onuninstall = readScript(*options.onuninstall, "onuninstall");

    // The set only finds repeats; plan.removals keeps the order of the command line.
    std::set<std::string> removals;
    for (const std::string& name : options.removals) {
        checkEntryName(name);
        if (!removals.insert(name).second)
            throw PackError("--remove " + printable(name) + " is given twice");
        plan.removals.push_back(name);
    }
    plan.magic = options.dumb ? dumbStreamMagic : streamMagic;
    plan.sizeLimit = packageLimit;
    return plan;
}

// Binary search, so tree.entries() must be sorted by name in std::string's order. lower_bound
// gives the first entry not less than the name, which may be a different one or the end, hence
// both tests.
static void refuseRemovalsInTree(const PackagePlan& plan, const SourceTree& tree)
{
    for (const std::string& name : plan.removals) {
        auto at = std::lower_bound(tree.entries().begin(), tree.entries().end(), name,
                                   [](const SourceEntry& e, const std::string& n) { return e.name < n; });
        if (at != tree.entries().end() && at->name == name)
            throw PackError("--remove " + printable(name) + ": the package carries " + tree.pathOf(name));
    }
}

void createPackage(const CreateOptions& options, uint64_t packageLimit)
{
    if (options.output.empty())
        throw PackError("create: the output is missing (-o OUT)");
    if (options.output == "-")
        throw PackError("create: the output must be a file: lengths are filled in by seeking back");
    if (options.name.empty())
        throw PackError("create: the package name is missing (--name NAME)");
    if (options.version.empty())
        throw PackError("create: the version is missing (--version VERSION)");
    if (options.directory.empty())
        throw PackError("create: the directory to pack is missing");

    // Everything is checked before the output is touched.
    PackagePlan plan = makePlan(options, packageLimit);
    unsigned workers = workerCount(options.jobs);
    std::optional<Owner> owner;
    if (options.owner)
        owner = parseOwner(*options.owner);
    SourceTree tree(options.directory, owner);
    refuseRemovalsInTree(plan, tree);
    std::optional<PreviousRelease> since;
    if (options.since)
        since.emplace(*options.since, plan.info.name, plan.magic);

    std::optional<pkgsign::SecretKey> key;
    if (options.sign)
        key.emplace(loadSigningKey(*options.sign));

    struct stat st;
    std::unique_ptr<OutputFile> output;
    // Without an existing file there is nothing to append to, so --append then starts a new
    // stream.
    if (options.append && stat(options.output.c_str(), &st) == 0)
        output = std::make_unique<AppendedStreamFile>(options.output, plan.magic);
    else
        output = std::make_unique<NewStreamFile>(options.output);

    // The builder gets a pointer into since, which must outlive it; null means no previous
    // release.
    PackageBuilder builder(plan, tree, since ? &*since : nullptr, workers);
    // Taken before write moves the position: an appended package begins here, not at 0, and
    // signing needs the offset.
    long start = ftell(output->stream());
    if (start < 0)
        failWithErrno(options.output);
    inFile(options.output, [&] { builder.write(output->stream()); });
    if (key)
        signWrittenPackage(output->stream(), uint64_t(start), plan.magic, *key);
    // Signing goes before this, so the output is not put in place with its signature still to
    // come.
    output->commit();
}
