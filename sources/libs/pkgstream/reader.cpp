/*
 * Walks packages and their sections by arithmetic on 64-bit stream offsets, the bytes themselves
 * coming through the virtual readData and seek. next() reads a package header when none is held,
 * then stops at the next accepted section; read() and skip() consume its payload, and
 * nextPackage() passes over whatever the package still holds. position_ follows the bytes consumed
 * while headerOffset_ follows the section headers, so an unread payload may lie between the two.
 */
#include "reader.h"

#include "bytes.h"

BadFile::BadFile(const char* message) noexcept : message_(message) {}

const char* BadFile::what() const noexcept
{
    return message_;
}

GenericReader::GenericReader(unsigned magic) : magic_(magic) {}

GenericReader::~GenericReader() = default;

unsigned GenericReader::sectionType() const
{
    return sectionType_;
}

unsigned GenericReader::sectionLength() const
{
    return sectionLength_;
}

unsigned GenericReader::sectionLeft() const
{
    return sectionLeft_;
}

void GenericReader::accept(unsigned type)
{
    if (acceptedCount_ < maxAccepted)
        accepted_[acceptedCount_++] = type;
}

bool GenericReader::canAccept(unsigned type) const
{
    for (unsigned i = 0; i < acceptedCount_; i++)
        if (accepted_[i] == type)
            return true;
    return false;
}

void GenericReader::readMagic()
{
    unsigned char header[8];
    readData(header, sizeof header);
    if (get32(header) != magic_)
        throw BadFile("wrong magic");
    packageLength_ = get32(header + 4);
    havePackage_ = true;
    headerOffset_ = position_ = packageStart_ + 8;
}

void GenericReader::next()
{
    if (!havePackage_)
        readMagic();
    for (;;) {
        if (haveSection_) {
            // Only the offset moves here. With the header at 8 and a payload of 14, the next
            // header is due at 8 + 6 + 14 = 28; a package of length 20 at offset 0 also ends at
            // 28, so rest is 0 and the walk stops.
            headerOffset_ += 6 + uint64_t(sectionLength_);
            haveSection_ = false;
            sectionType_ = 0;
        }
        uint64_t rest = packageEnd() - headerOffset_;
        if (rest == 0)
            return;
        if (rest < 6)
            throw BadFile("invalid length of file");
        if (sectionLeft_ > 0) {
            // The unread rest of the previous section goes only now,
            // just before the next header is needed.
            seek(sectionLeft_);
            position_ += sectionLeft_;
            sectionLeft_ = 0;
        }
        unsigned char header[6];
        readData(header, sizeof header);
        position_ += 6;
        sectionType_ = get16(header);
        sectionLength_ = sectionLeft_ = get32(header + 2);
        haveSection_ = true;
        if (rest < 6 + uint64_t(sectionLength_))
            throw BadFile("invalid length of section");
        // Type 0 is passed over even when accepted, since it is the mark for no current section.
        if (sectionType_ != 0 && canAccept(sectionType_))
            return;
    }
}

void GenericReader::read(void* buffer, unsigned n)
{
    if (!haveSection_ || sectionType_ == 0)
        return;
    if (n > sectionLeft_)
        throw BadFile("bad section size");
    // fread with a size of 0 returns 0, which Reader::readData would take for a read error.
    if (n == 0)
        return;
    readData(buffer, n);
    sectionLeft_ -= n;
    position_ += n;
}

void GenericReader::skip(unsigned n)
{
    if (!haveSection_ || sectionType_ == 0)
        return;
    if (n > sectionLeft_)
        throw BadFile("bad skip");
    if (n == 0)
        return;
    seek(n);
    sectionLeft_ -= n;
    position_ += n;
}

bool GenericReader::nextPackage()
{
    try {
        if (havePackage_) {
            uint64_t rest = packageEnd() - position_;
            // rest < 4 GiB: position never passes the end of its package.
            seek(unsigned(rest));
            position_ += rest;
            // Needs packageLength_ as it was, so it comes before the fields are cleared.
            packageStart_ = packageEnd();
        }
        haveSection_ = false;
        sectionType_ = 0;
        sectionLeft_ = 0;
        packageLength_ = 0;
        havePackage_ = false;
        readMagic();
        return true;
    } catch (const BadFile&) {
        // The end of the stream and a wrong magic both come out as false.
        return false;
    }
}

Reader::Reader(FILE* file, unsigned magic) : GenericReader(magic), file_(file) {}

void Reader::readData(void* buffer, unsigned n)
{
    // One item of n bytes, so a partial read counts as a failure.
    if (fread(buffer, n, 1, file_) != 1)
        throw BadFile("read error");
}

void Reader::seek(unsigned n)
{
    if (fseek(file_, long(n), SEEK_CUR) == 0)
        return;
    // A pipe or terminal cannot seek: read the bytes and drop them.
    unsigned char scratch[4096];
    while (n > 0) {
        unsigned piece = n < sizeof scratch ? n : unsigned(sizeof scratch);
        readData(scratch, piece);
        n -= piece;
    }
}
