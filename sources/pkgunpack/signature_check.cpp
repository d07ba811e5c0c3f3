/*
 * Decides from the key directory whether packages must be signed and, if so, puts a checking
 * reader between the package stream and its consumer. The constructor loads the keys and sets
 * required_, wrap builds the checking reader, and requireSignature then works on that same reader
 * through the raw pointer wrap stored, so wrap has to come first. Built without
 * PKGUNPACK_SIGNATURES, the constructor throws as soon as it meets a key file, and the remaining
 * methods do nothing beyond passing the source through.
 */
#include "signature_check.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>

#include "context.h"

#ifdef PKGUNPACK_SIGNATURES

#include <pkgformat/package_records.h>
#include <pkgsign/signed_reader.h>

struct SignatureCheck::Keys {
    pkgsign::TrustedKeys trusted;
    pkgsign::SignedReader* reader = nullptr;
};

SignatureCheck::SignatureCheck(const char* directory, bool given) : keys_(std::make_unique<Keys>())
{
    try {
        pkgsign::initialise();
        keys_->trusted = pkgsign::TrustedKeys::fromDirectory(directory, given);
    } catch (const pkgsign::SignError& error) {
        throw InstallError("%s", error.what());
    }
    required_ = !keys_->trusted.empty();
}

std::unique_ptr<GenericReader> SignatureCheck::wrap(std::unique_ptr<GenericReader> source, unsigned magic)
{
    if (!required_)
        return source;
    // The checking reader only refers to the source, so this object keeps the source and must
    // outlive the reader it returns.
    source_ = std::move(source);
    auto wrapped = std::make_unique<pkgsign::SignedReader>(*source_, magic);
    keys_->reader = wrapped.get();
    reader_ = wrapped.get();
    wrapped->accept(sectionSignature);
    return wrapped;
}

void SignatureCheck::requireSignature(const char* shownName, FILE* log)
{
    pkgsign::SignedReader& reader = *keys_->reader;
    // Sections nobody consumed are skipped here; type 0 marks the end of the package, so reaching
    // it first means there was no signature.
    while (reader.sectionType() != 0 && reader.sectionType() != sectionSignature)
        reader.next();
    pkgsign::Verdict verdict =
        reader.sectionType() == 0 ? pkgsign::Verdict::unsigned_ : reader.check(&keys_->trusted);
    std::string id = reader.lastKeyId().hex();
    switch (verdict) {
    case pkgsign::Verdict::good:
        fprintf(log, "package %s signed by %s\n", shownName, id.c_str());
        return;
    case pkgsign::Verdict::unsigned_:
        throw InstallError("package %s is not signed", shownName);
    case pkgsign::Verdict::unknownKey:
        throw InstallError("package %s is signed by unknown key %s", shownName, id.c_str());
    case pkgsign::Verdict::bad:
        throw InstallError("package %s has a bad signature", shownName);
    case pkgsign::Verdict::malformed:
    case pkgsign::Verdict::notLast:
        break;
    }
    throw InstallError("package %s: %s", shownName, pkgsign::verdictText(verdict));
}

void SignatureCheck::requireCleanEnd()
{
    // required_ is tested first because without keys wrap leaves the reader pointer null.
    if (required_ && keys_->reader->takenBeyondChecked())
        throw InstallError("data after the last signed package is no package");
}

#else

struct SignatureCheck::Keys {};

// No checking here: a key where packages are to be checked ends the run.
SignatureCheck::SignatureCheck(const char* directory, bool given)
{
    DIR* dir = opendir(directory);
    if (!dir) {
        // Only the default directory may be absent, which counts as having no keys.
        if (errno == ENOENT && !given)
            return;
        throw InstallError("can't read keys %s: %s", directory, strerror(errno));
    }
    while (struct dirent* entry = readdir(dir)) {
        size_t length = strlen(entry->d_name);
        // The name needs something before the suffix: "a.pub" counts, a bare ".pub" does not.
        if (length > 4 && strcmp(entry->d_name + length - 4, ".pub") == 0) {
            closedir(dir);
            throw InstallError("this build can't check signatures, which the keys of %s require", directory);
        }
    }
    closedir(dir);
}

std::unique_ptr<GenericReader> SignatureCheck::wrap(std::unique_ptr<GenericReader> source, unsigned)
{
    return source;
}

void SignatureCheck::requireSignature(const char*, FILE*) {}

void SignatureCheck::requireCleanEnd() {}

#endif

// Defined here, where Keys is a complete type, as unique_ptr needs for deleting it.
SignatureCheck::~SignatureCheck() = default;
