/*
 * Moves record fields between structs and fixed byte offsets, so each encoder and its decoder must
 * change together. Buffer lengths are not checked: the caller provides the full record size.
 */
#include "package_records.h"

#include <cstring>

#include <pkgstream/bytes.h>

static void putName(unsigned char* field, const std::string& name)
{
    memset(field, 0, recordNameSize);
    // A longer name is cut without notice, so 20 characters come back as 16.
    memcpy(field, name.data(), name.size() < recordNameSize ? name.size() : recordNameSize);
}

static std::string getName(const unsigned char* field)
{
    const char* text = reinterpret_cast<const char*>(field);
    // The limit stops a full 16-byte name from running on into the version field.
    return std::string(text, strnlen(text, recordNameSize));
}

void encodePackageInfo(const PackageInfo& info, unsigned char* out)
{
    putName(out, info.name);
    put32(out + 16, info.version);
    put32(out + 20, info.build);
    memset(out + 24, 0, 8);
}

PackageInfo decodePackageInfo(const unsigned char* in)
{
    // The values follow the member order of PackageInfo; swapping version and build there would
    // still compile but exchange them.
    return {getName(in), get32(in + 16), get32(in + 20)};
}

void encodeDependency(const Dependency& dependency, unsigned char* out)
{
    putName(out, dependency.name);
    put32(out + 16, dependency.minVersion);
    put32(out + 20, dependency.minBuild);
    put32(out + 24, dependency.maxVersion);
    put32(out + 28, 0);
}

Dependency decodeDependency(const unsigned char* in)
{
    return {getName(in), get32(in + 16), get32(in + 20), get32(in + 24)};
}

void encodeEntryHead(const EntryHead& head, unsigned char* out)
{
    put16(out, head.mode);
    put16(out + 2, head.user);
    put16(out + 4, head.group);
    // Reserved fields are written as zero so that old buffer contents do not reach the stream;
    // decoding skips them.
    put16(out + 6, 0);
    put32(out + 8, head.time);
    put32(out + 12, head.version);
    put32(out + 16, head.build);
    put32(out + 20, 0);
    put32(out + 24, head.dataSize);
    // The head ends at byte 30 without padding, and the name follows directly.
    put16(out + 28, head.nameLength);
}

EntryHead decodeEntryHead(const unsigned char* in)
{
    EntryHead head;
    head.mode = uint16_t(get16(in));
    head.user = uint16_t(get16(in + 2));
    head.group = uint16_t(get16(in + 4));
    head.time = get32(in + 8);
    head.version = get32(in + 12);
    head.build = get32(in + 16);
    head.dataSize = get32(in + 24);
    head.nameLength = uint16_t(get16(in + 28));
    return head;
}
