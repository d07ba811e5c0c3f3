#ifndef SETUP_FLOPPY_SOURCE_H
#define SETUP_FLOPPY_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "installer.h"
#include "installer_pipe.h"

// The floppy-set source: asks for the package floppies in order, reads
// each part whole into memory, checks every block's CRC and rebuilds one
// bad block per group from its parity, and only then writes the part's
// data into the installer pipe. A floppy that fails is asked for again;
// the pipe has received nothing of it. Failure when the parts carry less
// than the set's total; Interrupt at the end of the keyboard's input.
void installFromFloppies(Installer& installer);

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using PartFile = std::unique_ptr<FILE, FileCloser>;

// Prompts until the floppy holding part index is mounted at "/floppy" and
// its part file is open.
PartFile openPart(Installer& installer, unsigned index);

// How far the set has come: the index of the part asked for and the
// stream bytes the parts before it delivered.
struct SetPosition {
    unsigned part = 0;
    uint64_t delivered = 0;
};

// The checks of a part's header before anything of the part is used;
// BadFloppy when one fails. accepted is the header of the last part read
// whole (no magic before the first): a later part must be of the same set
// (totalBytes, partCount, blockSize, groupBlocks). The count must cover
// the part asked for and stay within maxParts, a group must fit the
// reader, and the set's total must be within what its floppies can carry
// and leave room for this part's data after what was delivered.
void checkHeader(const PartHeader& header, const PartHeader& accepted, const SetPosition& position);

// Reads, checks and repairs one part, then writes its data into the pipe.
// The header becomes the installer's current header once the part is
// delivered. Throws BadFloppy when the floppy cannot be used.
void readPart(Installer& installer, FILE* part, InstallerPipe& pipe, const SetPosition& position);

// One group of blocks: the payloads and the CRCs stored after them.
struct GroupBuffers {
    explicit GroupBuffers(const PartHeader& header);

    std::vector<unsigned char> storage;
    std::vector<unsigned char*> blocks;   // groupBlocks payloads of blockSize bytes
    std::vector<uint32_t> crcs;
};

// Reads the next group's blocks and CRCs; BadFloppy when the file ends.
void readGroup(FILE* part, const PartHeader& header, GroupBuffers& group);

// Checks every block's CRC; one bad data block is rebuilt from the parity
// block and noted on the log console. BadFloppy for two bad blocks, or a
// bad data block without parity.
void verifyGroup(Platform& platform, const PartHeader& header, GroupBuffers& group);

// Progress steps for bytes: groups of the current header, counted in
// whole blocks of blockSize bytes.
unsigned groupCount(const PartHeader& header, uint32_t bytes);

// "1st", "2nd", "3rd", then "4th", "11th", "21th": a static buffer.
const char* ordinal(unsigned n);

#endif
