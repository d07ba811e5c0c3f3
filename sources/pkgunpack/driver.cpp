#include "driver.h"

#include <memory>
#include <string_view>

#include <pkgstream/pkgstream.h>

#include "bufferreader.h"
#include "context.h"
#include "database.h"
#include "file_installer.h"
#include "files_in_use.h"
#include <pkgformat/package_names.h>
#include <pkgformat/package_records.h>
#include "progress_bar.h"
#include "scripts.h"
#include "signature_check.h"
#include "terminal_state.h"
#include "transaction.h"
#include "upgrade.h"

namespace {

// From the moment the stream is opened, however the run ends: the cursor
// is shown and the normal character set selected.
class EndSequence {
public:
    explicit EndSequence(FILE* out) : terminal_(0, out) {}
    ~EndSequence() { terminal_.restoreTerminal(); }

private:
    TerminalState terminal_;
};

} // namespace

Installer::Installer(const Options& options, Streams streams, const SystemPaths& paths,
                     void (*flush)(int))
    : options_(options), streams_(streams), paths_(paths), flush_(flush)
{
}

void Installer::run()
{
    if (!Root::kernelConfines())
        throw InstallError("needs Linux 5.6 or later");
    InstallContext context(options_.root);
    context.interactive = options_.interactive;
    context.dumb = options_.dumb;
    context.noUpgrade = options_.noUpgrade;

    // The database directories; they may well exist already.
    context.root.locate("var").makeDirectory(0770);
    context.root.locate("var/pdb").makeDirectory(0700);

    scanFilesInUse(context.filesInUse, paths_.proc);
    loadInstalledFiles(context.installedFiles, paths_.database);

    const char* package = options_.package;
    unsigned magic = options_.dumb ? dumbStreamMagic : streamMagic;

    // The keys this system trusts. With one at least, every package must
    // be signed by one of them, and is refused before its commit if not.
    SignatureCheck signatures(options_.keys ? options_.keys : paths_.keys, options_.keys != nullptr);
    bool checking = signatures.required();
    if (checking && options_.dumb)
        throw InstallError("--dumb can't be used where packages must be signed");

    // Declared before the end sequence, so closed after it is written.
    UniqueFile packageFile;
    std::unique_ptr<GenericReader> reader;
    EndSequence endSequence(streams_.out);
    if (options_.buffered) {
        try {
            reader = std::make_unique<BufferReader>(package, BufferReader::wholeFile);
        } catch (const std::exception&) {
            throw InstallError("can't open package %s", package);
        }
    } else if (std::string_view(package) == "-") {
        reader = std::make_unique<Reader>(streams_.in, magic);
    } else {
        packageFile.reset(fopen(package, "rb"));
        if (!packageFile)
            throw InstallError("can't open package %s", package);
        reader = std::make_unique<Reader>(packageFile.get(), magic);
    }

    // Checking, the packages are read through a reader that keeps the
    // digest of each as it streams by.
    reader = signatures.wrap(std::move(reader), magic);

    if (!checking)
        fprintf(streams_.log, "no trusted keys in %s: signatures not checked\n",
                options_.keys ? options_.keys : paths_.keys);

    reader->accept(sectionInfo);
    if (!options_.dumb)
        reader->accept(sectionDependencies);
    reader->accept(sectionEntries);
    if (!options_.dumb) {
        reader->accept(sectionOninstall);
        reader->accept(sectionOnuninstall);
    }

    do {
        context.oldFiles.clear();
        context.dependencies.clear();

        reader->next();
        if (reader->sectionType() != sectionInfo)
            throw InstallError("missing meta information in %s", package);
        readPackageInfo(context, *reader, context.root, options_.root);

        // With --dumb the name is not checked: it is shown like a refused
        // entry's, so that control characters cannot act on a terminal.
        char shownName[sizeof context.name];
        printableName(context.name, shownName, sizeof shownName);

        // An earlier run committed this package and was cut short after:
        // its remaining steps are done first. The same package again is
        // then installed; a newer one goes on as an upgrade of it.
        if (context.pending.committing) {
            Transaction earlier(context, flush_);
            earlier.rollForward();
            finishCommitted(context, earlier);
            if (context.version == context.pending.to.version && context.build == context.pending.to.build) {
                if (checking)
                    signatures.requireSignature(shownName, streams_.log);
                announce(shownName, versionString(context.version));
                fprintf(streams_.log, "installation of %s-%s was successful\n", shownName,
                        versionString(context.version));
                continue;
            }
            applyVersionRules(context, context.root);
        }

        reader->next();
        if (reader->sectionType() == sectionDependencies) {
            checkDependencies(context, *reader, context.root);
            reader->next();
        }

        announce(shownName, versionString(context.version));

        Transaction transaction(context, flush_);
        if (!options_.dumb)
            transaction.begin();

        ProgressBar bar(70, 100, streams_.out);
        bar.setTotal(110);
        std::vector<std::string> removals;
        bool hasOninstall = false;
        bool hasEntries = false;
        std::unique_ptr<FileInstaller> files;
        try {
            if (reader->sectionType() == sectionOninstall) {
                writeScript(context, *reader, context.root, "oninstall", paths_.consoleLog, true);
                hasOninstall = true;
                reader->next();
            }
            if (reader->sectionType() == sectionOnuninstall) {
                writeScript(context, *reader, context.root, "onuninstall", paths_.consoleLog, true);
                reader->next();
            }

            if (options_.interactive)
                bar.drawFrame();

            hasEntries = reader->sectionType() == sectionEntries;
            if (hasEntries) {
                Decompressor source(*reader);
                files = std::make_unique<FileInstaller>(
                    context, bar, FileInstaller::Streams{streams_.log, streams_.out, streams_.err},
                    paths_.temporary, flush_, options_.dumb ? nullptr : &transaction);
                if (checking)
                    files->holdUntilRelease();
                files->installEntries(source);
            }
            if (checking)
                signatures.requireSignature(shownName, streams_.log);
        } catch (...) {
            // Checking, nothing of the package is in place yet, whatever
            // failed: what it staged goes, and its record.
            files.reset();
            if (checking)
                transaction.abandon();
            throw;
        }
        if (files) {
            if (checking)
                files->release();
            context.directories.apply(context.root);
            removals = files->removals();
            files.reset();
        }

        if (options_.dumb) {
            removeEntries(context, context.root, options_.root, removals, paths_.temporary);
        } else {
            transaction.commit(hasOninstall, removals, hasEntries);
            finishCommitted(context, transaction);
        }

        bar.update(105);
        bar.update(110);
        fprintf(streams_.log, "installation of %s-%s was successful\n", shownName,
                versionString(context.version));
        bar.finish();
    } while (reader->nextPackage());
    // What ended the walk was bytes that are no package: where packages
    // must be signed, no silent end.
    signatures.requireCleanEnd();
}

// "installing NAME-VERSION..." in the log, and on the terminal when asked.
void Installer::announce(const char* shownName, const char* version)
{
    if (options_.interactive)
        fprintf(streams_.out, "installing %s-%s...\n", shownName, version);
    fprintf(streams_.log, "installing %s-%s...\n", shownName, version);
}

// The steps after a commit, as its record lists them; the record goes
// last, also when the oninstall script fails (which, as ever, leaves the
// package installed).
void Installer::finishCommitted(InstallContext& context, Transaction& transaction)
{
    const PendingRecord& record = transaction.record();
    removeEntries(context, context.root, options_.root, record.removals, paths_.temporary);
    context.oldFiles.clear();
    for (const std::string& name : record.stale)
        context.oldFiles.insert(name);
    removeStaleFiles(context, context.root, options_.root, paths_.temporary);
    if (record.oninstall) {
        try {
            runOninstall(context, options_.root, streams_.log, paths_.shell);
        } catch (const InstallError&) {
            transaction.finish();
            throw;
        }
    }
    transaction.finish();
}
