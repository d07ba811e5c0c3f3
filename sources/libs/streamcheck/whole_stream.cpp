/*
 * Walks a package stream from its first package to its last, so that damage met on the way
 * surfaces as an exception. walkWholeStream supplies the reader and checks the stream before and
 * after a walk given by the caller. Both walks here run on passOver, which reads the records; the
 * signed one puts a SignedReader in between and builds its results in a callback.
 */
#include "whole_stream.h"

#include <string>

#include <pkgstream/bytes.h>
#include <pkgstream/decompressor.h>

#include <pkgformat/package_records.h>

#include <pkgsign/signed_reader.h>

#include "entry_reader.h"
#include "tracking_reader.h"

static const char brokenEnd[] = "data after the last package is no package, or the stream is cut short";

void walkWholeStream(FILE* in, unsigned magic, const std::function<void(GenericReader&)>& walk)
{
    TrackingReader reader(in, magic);
    // Asked before the walk, while the stream is still at its first byte; the byte looked at is
    // pushed back.
    if (reader.isEmpty())
        throw BadFile("empty, no package in it");
    walk(reader);
    // The answer is about the last read, so it counts only if walk went on until nextPackage() was
    // false.
    if (!reader.endedCleanly())
        throw BadFile(brokenEnd);
}

void requireNotCutShort(const pkgsign::SignedReader& reader)
{
    if (reader.cutShort())
        throw BadFile(brokenEnd);
}

namespace {

// Every record of every package read; atSection sees each section of a
// type the walk does not read itself (none accepted but signatures) and
// each package's end; name, when given, follows the info records.
void passOver(GenericReader& reader, const std::function<void(GenericReader&)>& atSection, std::string* name)
{
    for (unsigned type : {sectionInfo, sectionDescription, sectionDependencies, sectionOninstall,
                          sectionOnuninstall, sectionEntries})
        reader.accept(type);
    do {
        // Section type 0 marks the end of a package, and nextPackage() below then moves to the
        // following one.
        for (reader.next(); reader.sectionType() != 0; reader.next()) {
            switch (reader.sectionType()) {
            case sectionInfo: {
                unsigned char raw[packageInfoSize];
                reader.read(raw, sizeof raw);
                if (name)
                    *name = decodePackageInfo(raw).name;
                break;
            }
            case sectionDependencies: {
                unsigned char count[2];
                reader.read(count, sizeof count);
                // The records follow their count directly: a count of 3 means three reads of
                // dependencyRecordSize bytes.
                for (unsigned i = get16(count); i > 0; i--) {
                    unsigned char record[dependencyRecordSize];
                    reader.read(record, sizeof record);
                }
                break;
            }
            case sectionEntries: {
                Decompressor section(reader);
                EntryHead head;
                // Hides the parameter of the same name, so entry names do not overwrite the
                // package name.
                std::string name;
                while (readEntry(section, head, name))
                    section.skip(head.dataSize);
                break;
            }
            default:
                if (atSection)
                    atSection(reader);
            }
        }
        if (atSection)
            atSection(reader);   // the end of the package: section type 0
    } while (reader.nextPackage());
}

} // namespace

void passOverStream(GenericReader& reader)
{
    passOver(reader, {}, nullptr);
}

std::vector<PackageSignature> passOverSigned(GenericReader& reader, unsigned magic, const pkgsign::TrustedKeys* keys)
{
    pkgsign::SignedReader signedReader(reader, magic);
    // passOver does not accept this type itself; signatures reach the callback below through its
    // default case.
    signedReader.accept(sectionSignature);
    std::vector<PackageSignature> packages;
    PackageSignature current;
    bool signatureSeen = false;
    std::string name;
    passOver(signedReader, [&](GenericReader&) {
        if (signedReader.sectionType() == sectionSignature) {
            current.verdict = signedReader.check(keys);
            // Taken right after check(), so that the id belongs to the signature just judged.
            current.id = signedReader.lastKeyId();
            signatureSeen = true;
            return;
        }
        if (signedReader.sectionType() != 0)
            return;
        if (!signatureSeen)
            current.verdict = pkgsign::Verdict::unsigned_;
        // passOver filled name at this package's info record, before reporting the package's end.
        current.name = name;
        packages.push_back(current);
        // Without the reset, an unsigned package after a signed one would be listed with the
        // earlier key id.
        current = PackageSignature();
        signatureSeen = false;
    }, &name);
    requireNotCutShort(signedReader);
    return packages;
}
