// mkfloppyset --iso --boot-floppy: the CD-ROM image read back by its raw
// bytes (the El Torito boot record, catalog and image), the boot image's
// BOOT.CFG by mtools; the floppy image given is never written.

#include "set_fixture.h"

#include <unistd.h>

namespace mkfloppyset_test {
namespace {

using test_support::listDirectory;
using test_support::readFile;
using test_support::writeFile;

constexpr size_t sector = 2048;
constexpr size_t floppyBytes = 1474560;
// A boot record's boot system identifier (ISO 9660 sector 17), in ASCII.
const char bootSystemId[] = "\x45\x4c\x20\x54\x4f\x52\x49\x54\x4f\x20\x53\x50\x45\x43\x49\x46\x49\x43\x41\x54\x49\x4f\x4e";

uint32_t le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

class BootIso : public SetTest {
protected:
    std::string floppy = temp / "disk1.img";
    std::string iso = set + "/tarvolin.iso";

    // A FAT12 1.44 MB floppy holding BOOT.CFG with config and a file of
    // its own, as make-disk1 makes one (the loader does not matter here).
    void makeFloppy(const std::string& config)
    {
        Outcome made = run({"mkfs.fat", "-C", "-F", "12", floppy, "1440"});
        ASSERT_EQ(made.status, 0) << made.err;
        writeFile(temp / "BOOT.CFG", config);
        writeFile(temp / "linux", std::string(70000, 'k'));
        for (const char* name : {"BOOT.CFG", "linux"}) {
            Outcome copied = run({"mcopy", "-i", floppy, temp / name, std::string("::") + name});
            ASSERT_EQ(copied.status, 0) << copied.err;
        }
    }

    // The El Torito boot image: its emulation (1: 1.2 MB, 2: 1.44 MB,
    // 3: 2.88 MB floppy, 0: none) and its bytes.
    std::pair<int, std::string> bootImage()
    {
        std::string bytes = readFile(iso);
        EXPECT_GT(bytes.size(), 18 * sector);
        if (bytes.size() <= 18 * sector)
            return {-1, ""};
        std::string record = bytes.substr(17 * sector, sector);
        EXPECT_EQ(record.substr(0, 7), std::string("\0CD001\1", 7));
        // The boot system identifier that names the El Torito layout.
        EXPECT_EQ(record.substr(7, 23), std::string(bootSystemId, 23));
        size_t catalog = size_t(le32(record, 0x47)) * sector;
        EXPECT_LT(catalog + 64, bytes.size());
        if (catalog + 64 > bytes.size())
            return {-1, ""};
        EXPECT_EQ(uint8_t(bytes[catalog]), 1);           // validation entry, platform x86
        EXPECT_EQ(uint8_t(bytes[catalog + 1]), 0);
        EXPECT_EQ(uint8_t(bytes[catalog + 30]), 0x55);
        EXPECT_EQ(uint8_t(bytes[catalog + 31]), 0xAA);
        EXPECT_EQ(uint8_t(bytes[catalog + 32]), 0x88);   // the initial entry boots
        size_t image = size_t(le32(bytes, catalog + 40)) * sector;
        EXPECT_LE(image + floppyBytes, bytes.size());
        return {uint8_t(bytes[catalog + 33]), bytes.substr(image, floppyBytes)};
    }

    std::string bootConfigOf(const std::string& image)
    {
        writeFile(temp / "boot.img", image);
        Outcome typed = run({"mtype", "-i", temp / "boot.img", "::BOOT.CFG"});
        EXPECT_EQ(typed.status, 0) << typed.err;
        return typed.out;
    }
};

struct Config {
    const char* name;
    const char* given;
    const char* onTheDisc;
};

// The default line is changed in place, or one is put first; comments,
// other labels, line endings and the order stay.
const Config configs[] = {
    {"FloppyByDefault", "default floppy\ntimeout 50\nlabel floppy\n  kernel linux\nlabel cdrom\n  kernel linux\n",
     "default cdrom\ntimeout 50\nlabel floppy\n  kernel linux\nlabel cdrom\n  kernel linux\n"},
    {"CarriageReturns", "# boot floppy\r\n  default\tfloppy\r\nlabel floppy\r\nlabel cdrom\r\n  append installer=-cdrom\r\n",
     "# boot floppy\r\ndefault cdrom\r\nlabel floppy\r\nlabel cdrom\r\n  append installer=-cdrom\r\n"},
    {"NoDefault", "timeout 50\nlabel floppy\nlabel cdrom\n",
     "default cdrom\ntimeout 50\nlabel floppy\nlabel cdrom\n"},
    {"CommentedDefaultAndNoLastNewline", "# default floppy\nlabel cdrom\ndefault floppy",
     "# default floppy\nlabel cdrom\ndefault cdrom\n"},
};

void PrintTo(const Config& config, std::ostream* os) { *os << config.name; }

class BootConfigs : public BootIso, public ::testing::WithParamInterface<Config> {};

TEST_P(BootConfigs, TheDiscBootsACopyOfTheFloppyThatDefaultsToTheCdrom)
{
    writeStream(sampleStream(300000));
    makeFloppy(GetParam().given);
    std::string original = readFile(floppy);
    Outcome made = mkfloppyset({"-o", set, "--iso", "--boot-floppy", floppy, stream});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find(iso + ": CD-ROM image holding the stream as tarvolin.tpk, booting the boot floppy "
                                  "(floppy emulation, label cdrom), "),
              std::string::npos)
        << made.out;
    EXPECT_EQ(readFile(floppy), original) << "the given floppy image was written";
    // The stream is on the disc as before.
    EXPECT_EQ(readBack({"--iso"}), "parts=1 parity=0 shape=" + shapeOf(readFile(stream).size(), 1309440, false) + "\n");
    EXPECT_EQ(listDirectory(set), (std::vector<std::string>{"tarvolin.iso", "tarvolin.t00"}));
    auto [emulation, image] = bootImage();
    EXPECT_EQ(emulation, 2) << "not a 1.44 MB floppy emulation";
    ASSERT_EQ(image.size(), floppyBytes);
    EXPECT_EQ(bootConfigOf(image), GetParam().onTheDisc);
    // Nothing else of the floppy changed: its boot sector and its other file.
    EXPECT_EQ(image.substr(0, 512), original.substr(0, 512));
    Outcome kernel = run({"mtype", "-i", temp / "boot.img", "::linux"});
    EXPECT_EQ(kernel.out, std::string(70000, 'k'));
}

INSTANTIATE_TEST_SUITE_P(Floppies, BootConfigs, ::testing::ValuesIn(configs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootIso, WithoutABootFloppyTheDiscDoesNotBoot)
{
    writeStream(sampleStream(300000));
    Outcome made = mkfloppyset({"-o", set, "--iso", stream});
    ASSERT_EQ(made.status, 0) << made.err;
    // The volume descriptors from sector 16 to the terminator (type 255):
    // a primary one and no boot record (type 0).
    std::string bytes = readFile(iso);
    std::vector<int> types;
    for (size_t at = 16 * sector; at + sector <= bytes.size() && types.size() < 8; at += sector) {
        ASSERT_EQ(bytes.substr(at + 1, 5), "CD001");
        types.push_back(uint8_t(bytes[at]));
        if (types.back() == 255)
            break;
    }
    EXPECT_EQ(types, (std::vector<int>{1, 255}));
}

// Each refused before anything is written: the earlier set stays.
TEST_F(BootIso, FloppiesThatCannotBootTheCdromInstallationAreRefused)
{
    writeStream(sampleStream(300000));
    struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"network floppy", ": the boot floppy's BOOT.CFG has no label cdrom"},
        {"no BOOT.CFG", ": no BOOT.CFG: not a boot floppy"},
        {"short image", ": not a 1.44 MB floppy image (1474560 bytes)"},
        {"missing image", "disk1.img: No such file or directory"},
    };
    test_support::makeDirectory(set);
    for (const auto& c : cases) {
        std::string name = c.name;
        unlink(floppy.c_str());
        if (name == "network floppy")
            makeFloppy("default net\nlabel net\n  append installer=-net\nlabel cdromx\n");
        else if (name == "no BOOT.CFG")
            ASSERT_EQ(run({"mkfs.fat", "-C", "-F", "12", floppy, "1440"}).status, 0);
        else if (name == "short image")
            writeFile(floppy, std::string(737280, '\0'));
        std::string before = name == "missing image" ? "" : readFile(floppy);
        writeFile(set + "/tarvolin.iso", "old");
        Outcome made = mkfloppyset({"-o", set, "--iso", "--boot-floppy", floppy, stream});
        EXPECT_EQ(made.status, 1) << name;
        EXPECT_EQ(made.out, "") << name;
        EXPECT_EQ(made.err.rfind("mkfloppyset: " + floppy, 0), 0u) << name << ": " << made.err;
        EXPECT_NE(made.err.find(c.message), std::string::npos) << name << ": " << made.err;
        EXPECT_EQ(listDirectory(set), std::vector<std::string>{"tarvolin.iso"}) << name;
        EXPECT_EQ(readFile(set + "/tarvolin.iso"), "old") << name;
        if (name != "missing image") {
            EXPECT_EQ(readFile(floppy), before) << name;
        }
    }
    Outcome alone = mkfloppyset({"-o", set, "--boot-floppy", floppy, stream});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "mkfloppyset: --boot-floppy makes the CD-ROM image boot: it needs --iso\n");
}

} // namespace
} // namespace mkfloppyset_test
