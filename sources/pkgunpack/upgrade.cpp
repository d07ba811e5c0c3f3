/*
 * Decides whether a package may be installed over what the root holds, and deletes files that an
 * installation leaves behind or drops. readPackageInfo fills the context and, unless it is dumb,
 * lets applyVersionRules settle the installed pair and load the old file list. checkDependencies
 * then tests versions in the root and collects deps lines, while isUnchanged compares entries with
 * the installed pair. Both removal functions work through Root and try to give files in use a
 * second name first.
 */
#include "upgrade.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include <pkgstream/bytes.h>

#include "database.h"
#include <pkgformat/package_names.h>
#include <pkgformat/package_records.h>
#include "rootfs.h"

namespace {

// Returned by value so that its text can be used within a throw expression: the temporary lives
// until that expression ends.
struct ShownName {
    char text[recordNameSize + 1];
};

ShownName printable(const char* name)
{
    ShownName shown;
    printableName(name, shown.text, sizeof shown.text);
    return shown;
}

// The build only breaks ties: 2 build 1 is newer than 1 build 9, and equal pairs are not newer.
bool newer(uint32_t version, uint32_t build, uint32_t thanVersion, uint32_t thanBuild)
{
    return version > thanVersion || (version == thanVersion && build > thanBuild);
}

} // namespace

void readPackageInfo(InstallContext& context, GenericReader& reader, Root& root, const char* rootPath)
{
    unsigned char record[packageInfoSize];
    reader.read(record, sizeof record);
    PackageInfo info = decodePackageInfo(record);
    static_assert(sizeof context.name > recordNameSize, "the name and its terminator fit");
    memcpy(context.name, info.name.c_str(), info.name.size() + 1);
    context.version = info.version;
    context.build = info.build;
    // Cut at its size: the path only names the directory in messages, the
    // directory itself is reached through the root.
    snprintf(context.metaDirectory, sizeof context.metaDirectory, "%s/var/pdb/%s", rootPath,
             context.name);
    // With a zero pair, isUnchanged reports no entry as unchanged. The name check and the version
    // rules are skipped.
    if (context.dumb) {
        context.installedVersion = context.installedBuild = 0;
        return;
    }
    // The name becomes the directory var/pdb/NAME: it must not lead
    // elsewhere.
    if (!isSafePackageName(context.name))
        throw InstallError("invalid package name %s", printable(context.name).text);

    applyVersionRules(context, root);
}

void applyVersionRules(InstallContext& context, Root& root)
{
    context.pending = readPending(root, context.name);
    context.madeDirectories.clear();
    context.oldFiles.clear();
    // The interrupted run had reached its commit, so its target pair counts as installed.
    // Returning here avoids the "already installed" error, which would stop the same package from
    // being finished.
    if (context.pending.committing) {
        context.installedVersion = context.pending.to.version;
        context.installedBuild = context.pending.to.build;
        return;
    }
    // Before its commit an interrupted run had noted the pair it was leaving, and that is
    // preferred to the version file.
    VersionRecord installed = context.pending.exists ? context.pending.from : readVersion(root, context.name);
    // Known directories are entered here so that noteDirectory does not record them twice.
    for (const std::string& directory : context.pending.directories)
        context.madeDirectories.insert(directory);
    context.installedVersion = installed.version;
    context.installedBuild = installed.build;
    if (installed.installed()) {
        if (context.noUpgrade)
            throw InstallError("upgrading is not allowed");
        loadOldFiles(context, root);
    }
    // Equal and older pairs are both refused: over 5 build 2, 5 build 3 passes but 5 build 2 and 4
    // build 9 do not.
    if (!newer(context.version, context.build, installed.version, installed.build))
        throw InstallError("package %s is already installed", context.name);
}

void checkDependencies(InstallContext& context, GenericReader& reader, Root& root)
{
    unsigned char countBytes[2];
    reader.read(countBytes, sizeof countBytes);
    unsigned count = get16(countBytes);
    for (unsigned i = 0; i < count; i++) {
        unsigned char record[dependencyRecordSize];
        reader.read(record, sizeof record);
        Dependency dependency = decodeDependency(record);
        const char* name = dependency.name.c_str();
        // The name is looked up as a directory and becomes a deps line.
        if (!isSafePackageName(name))
            throw InstallError("invalid dependency name %s", printable(name).text);

        VersionRecord installed = readVersion(root, name);
        // With a minimum of 3 build 2, an installed 3 build 1 fails and 4 build 0 passes. A
        // maximum of 0 means no upper limit, and a version equal to the maximum passes with any
        // build.
        bool fails = installed.version < dependency.minVersion ||
                     (installed.version == dependency.minVersion && installed.build < dependency.minBuild) ||
                     (dependency.maxVersion != 0 && installed.version > dependency.maxVersion);
        if (fails) {
            char buildText[24] = "";
            if (dependency.minBuild != 0)
                snprintf(buildText, sizeof buildText, " (build %u)", dependency.minBuild);
            throw InstallError("%s requires %s-%s%s", context.name, name,
                               versionString(dependency.minVersion), buildText);
        }
        // The 12 extra bytes hold the space, up to 10 digits of a 32-bit number and the NUL.
        char line[recordNameSize + 12];
        snprintf(line, sizeof line, "%s %u", name, dependency.maxVersion);
        context.dependencies.insert(line);
    }
}

bool isUnchanged(const InstallContext& context, uint32_t entryVersion, uint32_t entryBuild)
{
    if (entryVersion == 0 && entryBuild == 0)
        return false;   // a removal entry
    // With 4 build 1 installed, an entry of 4 build 1 or older is unchanged, while 4 build 2 is
    // not.
    return !newer(entryVersion, entryBuild, context.installedVersion, context.installedBuild);
}

void removeEntries(const InstallContext& context, Root& root, const char* rootPath,
                   const std::vector<std::string>& names, const char* tempDirectory)
{
    for (const std::string& name : names) {
        Root::Place place = root.locate(name.c_str());
        struct stat st;
        if (!place.found() || !place.examine(st) || S_ISDIR(st.st_mode))
            continue;
        // filesInUse is searched by full path, so a root of "/" must not yield a double slash:
        // "bin/sh" becomes "/bin/sh", or "/mnt/bin/sh" under "/mnt".
        std::string target = strcmp(rootPath, "/") == 0 ? "/" + name : std::string(rootPath) + "/" + name;
        // The second name keeps the file linked after its own name is removed below.
        if (context.filesInUse.contains(target))
            place.linkInto(tempDirectory, "inst");
        place.remove();
    }
}

void removeStaleFiles(InstallContext& context, Root& root, const char* rootPath, const char* tempDirectory)
{
    std::vector<const char*> names = sortedList(context.oldFiles);
    // Last to first: the contents of a directory sort after it.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const char* name = *it;
        // The list lies under the root where a package could have put
        // anything; a name that no entry could have installed is passed over.
        if (!isSafeName(name))
            continue;
        struct stat st;
        // This looks through symbolic links, but removal acts on the name itself. A link to a
        // directory thus takes the directory branch, where removeDirectory fails and the link
        // stays.
        if (!root.examineFollowing(name, st))
            continue;   // gone, or a link whose target is gone
        Root::Place place = root.locate(name);
        if (!place.found())
            continue;
        if (!S_ISDIR(st.st_mode)) {
            std::string target = strcmp(rootPath, "/") == 0 ? std::string("/") + name
                                                            : std::string(rootPath) + "/" + name;
            if (context.filesInUse.contains(target))
                place.linkInto(tempDirectory, "inst");   // failure: removed all the same
            place.remove();
        } else if (st.st_nlink <= 2) {
            // On file systems that count subdirectories as links, more than 2 links means that
            // some remain, so the attempt is spared.
            place.removeDirectory();   // fails, and stays, while it holds files
        }
    }
    // Cleared only after the loop, because names points into the strings of this set.
    context.oldFiles.clear();
}
