#ifndef MKFLOPPYSET_TOOLS_H
#define MKFLOPPYSET_TOOLS_H

#include <string>
#include <vector>

// The field's own tools make the media: dosfstools and mtools the FAT12
// floppy images, xorriso the CD-ROM image. Each runs without a shell,
// its output kept; a tool that fails is a SetError that shows what it
// said.

// The size of a raw 1.44 MB floppy image.
constexpr unsigned floppyImageBytes = 1474560;

// A raw 1.44 MB floppy image at image holding the file part under the
// name name (lower-case 8.3).
void makeFloppyImage(const std::string& image, const std::string& part, const std::string& name);

// Copies the file name out of a floppy image to target; false when the
// image holds no such file.
bool copyFromFloppyImage(const std::string& image, const std::string& name, const std::string& target);

// Writes file into a floppy image under the name name, replacing a file
// of that name.
void copyToFloppyImage(const std::string& image, const std::string& file, const std::string& name);

// An ISO 9660 image at iso whose root holds file under the name name;
// with a bootFloppy (a 1.44 MB floppy image), the image boots it by El
// Torito's floppy emulation: the BIOS reads it as drive 0, A:. It is
// also the file bootFloppyName of the CD-ROM.
void makeIsoImage(const std::string& iso, const std::string& file, const std::string& name,
                  const std::string& bootFloppy = "");

extern const char* const bootFloppyName;

// Runs argv[0] (searched in PATH and the system directories) with
// argv; true when it exits with status 0. Its standard output and error
// go to output.
bool runTool(const std::vector<std::string>& argv, std::string& output);

#endif
