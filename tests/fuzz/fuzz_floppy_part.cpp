// Floppy parts as setup reads them: the header checks, the groups, the
// CRCs and the parity rebuild, through the real floppy-set source over a
// drive that holds the fuzzer's floppies. Each input is used twice:
//
// - cut at "=FLOPPY=" into floppies offered in turn: whatever they hold,
//   a floppy delivers nothing or exactly its header's dataBytes, those
//   bytes are its data blocks (one bad data block rebuilt from parity),
//   every delivering floppy belongs to the one set that was accepted, the
//   pipe never gets more than the set's total, and a run that ends well
//   delivered exactly that total;
// - as the payload of a part with parity that mkfloppyset's writer makes,
//   in a layout and with damage the first bytes choose: one damaged block
//   of a group is rebuilt into the original payload, two are a bad floppy.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <pkgformat/floppy_part.h>
#include <pkgstream/bytes.h>

#include "errors.h"
#include "floppy_fuzz_drive.h"
#include "floppy_source.h"
#include "part_writer.h"

namespace {

FuzzConsole keyboard;

// What setup must deliver for a floppy: its data blocks, a single bad
// data block of a group rebuilt from the parity block; nullopt when it
// cannot be read (header or file too short, two bad blocks in a group, a
// bad data block without parity).
std::optional<std::string> expectedData(const std::string& bytes)
{
    if (bytes.size() < partHeaderSize)
        return std::nullopt;
    const PartHeader h = decodePartHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (!h.describesData() || h.fileBytes() > bytes.size())
        return std::nullopt;
    const unsigned payload = h.payloadBytes();
    std::string data;
    std::vector<std::string> group(h.groupBlocks);
    for (uint64_t g = 0; data.size() < h.dataBytes; g++) {
        size_t groupAt = partHeaderSize + size_t(g) * h.groupFileBytes();
        unsigned bad = 0, badAt = 0;
        for (unsigned b = 0; b < h.groupBlocks; b++) {
            const char* block = bytes.data() + groupAt + size_t(b) * h.blockSize;
            group[b].assign(block, payload);
            uint32_t stored = get32(reinterpret_cast<const unsigned char*>(block) + payload);
            if (payloadCrc(reinterpret_cast<const unsigned char*>(block), payload) != stored)
                bad++, badAt = b;
        }
        if (bad > 1 || (bad == 1 && badAt < h.dataBlocks() && h.parityBlocks != 1))
            return std::nullopt;
        if (bad == 1 && badAt < h.dataBlocks()) {
            std::string rebuilt(payload, '\0');
            for (unsigned b = 0; b < h.groupBlocks; b++)
                for (unsigned i = 0; b != badAt && i < payload; i++)
                    rebuilt[i] = char(rebuilt[i] ^ group[b][i]);
            group[badAt] = rebuilt;
        }
        for (unsigned b = 0; b < h.dataBlocks() && data.size() < h.dataBytes; b++)
            data += group[b].substr(0, h.dataBytes - data.size());
    }
    return data;
}

void readFloppies(const uint8_t* data, size_t size)
{
    std::vector<std::optional<FuzzDrive::Floppy>> floppies;
    for (std::string& piece : splitFloppies(data, size))
        floppies.push_back(piece.empty() ? std::nullopt : std::optional(FuzzDrive::Floppy{std::move(piece), {}}));
    FuzzDrive drive(std::move(floppies));
    Installer installer(drive, keyboard.console());
    bool whole = false, incomplete = false;
    try {
        installFromFloppies(installer);
        whole = true;
    } catch (const OutOfFloppies&) {
    } catch (const Failure& failure) {
        require(strncmp(failure.what(), "floppy set incomplete: ", 23) == 0, "no other failure without a fault");
        incomplete = true;
    }

    const PartHeader& set = installer.header;
    const bool accepted = set.magic == partMagic;
    const std::string all = drive.delivered();
    require(drive.largestWrite <= 4096, "the pipe is fed in chunks of 4096 bytes at most");
    require(accepted || all.empty(), "nothing is delivered before a part is accepted");
    require(!accepted || all.size() <= set.totalBytes, "nothing is delivered past the set's total");
    require(set.partCount >= 1 && set.partCount <= maxParts, "the set's part count is within its bounds");
    require(whole == (accepted && drive.pipeClosed), "pkgunpack hears of the end only when the set is whole");
    require(!whole || all.size() == set.totalBytes, "a whole set delivered its total");
    require(!incomplete || all.size() < set.totalBytes, "an incomplete set is one that delivered less");
    unsigned delivering = 0;
    for (size_t i = 0; i < drive.floppies.size(); i++) {
        const std::string& got = drive.deliveredBy[i];
        if (got.empty())
            continue;
        delivering++;
        const std::string& bytes = drive.floppies[i]->bytes;
        const PartHeader h = decodePartHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
        require(h.totalBytes == set.totalBytes && h.partCount == set.partCount && h.blockSize == set.blockSize &&
                    h.groupBlocks == set.groupBlocks,
                "every delivering floppy belongs to the accepted set");
        require(got.size() == h.dataBytes && h.dataBytes <= floppyFileCapacity,
                "a floppy delivers exactly its dataBytes");
        std::optional<std::string> expected = expectedData(bytes);
        require(expected && got == *expected, "a floppy delivers its data blocks, rebuilt where parity allows");
    }
    require(delivering <= set.partCount, "no more floppies deliver than the set has parts");
}

// A part with parity made from the input; one or two blocks of one group
// damaged by a byte the input chooses.
void rebuildDamagedBlock(const uint8_t* data, size_t size)
{
    if (size < 6)
        return;
    PartHeader header = shippedLayout(true);
    header.blockSize = uint16_t(blockCrcSize + 1 + data[0] % 252);
    header.groupBlocks = uint16_t(2 + data[1] % 15);
    const unsigned choice = get32(data + 2);
    const std::string payload(reinterpret_cast<const char*>(data) + 6, std::min<size_t>(size - 6, 32768));
    header.dataBytes = header.totalBytes = uint32_t(payload.size());
    header.partCount = 1;
    if (payload.empty())
        return;

    FILE* in = fmemopen(const_cast<char*>(payload.data()), payload.size(), "rb");
    char* made = nullptr;
    size_t madeSize = 0;
    FILE* out = open_memstream(&made, &madeSize);
    require(in && out, "memory streams");
    PartWriter(header).write(header, in, "payload", out, "part");
    fclose(in);
    fclose(out);
    std::string part(made, madeSize);
    free(made);
    require(part.size() == header.fileBytes(), "the writer makes whole groups");

    const uint64_t groups = header.groupsFor(header.dataBytes);
    const unsigned group = unsigned((choice >> 8) % groups);
    const unsigned block = (choice >> 24) % header.groupBlocks;
    const bool two = choice & 1;
    const unsigned mask = 1 + (choice >> 1) % 255;
    auto damage = [&](unsigned b, unsigned salt) {
        size_t at = partHeaderSize + size_t(group) * header.groupFileBytes() + size_t(b) * header.blockSize +
                    (choice + salt) % header.blockSize;
        part[at] = char(part[at] ^ mask);
    };
    damage(block, 0);
    const unsigned other = (block + 1 + (choice >> 16) % (header.groupBlocks - 1u)) % header.groupBlocks;
    if (two)
        damage(other, 7);

    FuzzDrive drive({FuzzDrive::Floppy{part, {}}});
    Installer installer(drive, keyboard.console());
    bool whole = false;
    try {
        installFromFloppies(installer);
        whole = true;
    } catch (const OutOfFloppies&) {
    }
    if (two) {
        require(!whole && drive.delivered().empty() && drive.log.empty(), "two bad blocks in a group: a bad floppy");
        return;
    }
    require(whole, "one bad block of a group is mended");
    require(drive.delivered() == payload, "the rebuilt block equals the original");
    char line[40] = "";
    if (block < header.dataBlocks())
        snprintf(line, sizeof line, "Recovering bad block #%u\n", block);
    require(drive.log == line, "a rebuilt data block, and only that, is logged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readFloppies(data, size);
    rebuildDamagedBlock(data, size);
    return 0;
}
