// A program built against its own declaration of the library's interface,
// as a program of the installed system may be: the operations of the
// classes as the interface lists them, nothing defined inline, the
// virtual operations in their slot order, and the objects' state left
// opaque (room enough for the library's own). It must link against
// libpkgstream.so and work: every operation is exported, and the library
// calls readData and seek through the slots this declaration gives them.
//
// No header of the library is included here: this file is that other
// declaration.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class BadFile : public std::exception {
public:
    explicit BadFile(const char* message) noexcept;
    const char* what() const noexcept override;

private:
    const char* message_;
};

class GenericReader {
public:
    explicit GenericReader(unsigned magic);
    virtual void readData(void* buffer, unsigned n) = 0;
    virtual void seek(unsigned n) = 0;
    virtual ~GenericReader();

    void accept(unsigned type);
    bool canAccept(unsigned type) const;
    void readMagic();
    void next();
    void read(void* buffer, unsigned n);
    void skip(unsigned n);
    bool nextPackage();
    unsigned sectionType() const;
    unsigned sectionLength() const;
    unsigned sectionLeft() const;

private:
    alignas(16) unsigned char state_[512];
};

class Reader : public GenericReader {
public:
    Reader(FILE* file, unsigned magic);
    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;

private:
    alignas(16) unsigned char state_[64];
};

class DecompressionError : public std::exception {
public:
    explicit DecompressionError(const char* zlibMessage) noexcept;
    const char* what() const noexcept override;

private:
    char text_[80];
};

class Decompressor {
public:
    explicit Decompressor(GenericReader& reader);
    ~Decompressor();
    bool hasMore();
    void read(void* buffer, unsigned n);
    void skip(unsigned n);
    unsigned progress() const;
    unsigned compressedRead() const;
    void decompress();

private:
    alignas(16) unsigned char state_[32768];
};

class CompressionError : public std::exception {
public:
    explicit CompressionError(const char* zlibMessage) noexcept;
    const char* what() const noexcept override;

private:
    char text_[80];
};

class Writer {
public:
    Writer(FILE* file, unsigned magic);
    void writeData(const void* data, unsigned n);
    void writeMagic();
    void begin(unsigned short type);
    void end();
    void finalize();

private:
    alignas(16) unsigned char state_[256];
};

class Compressor {
public:
    explicit Compressor(Writer& writer);
    ~Compressor();
    void write(const void* data, unsigned n);
    void finalize();
    void compress();
    void flushBuffer();
    void resetCounters();

private:
    alignas(16) unsigned char state_[32768];
};

unsigned int update_crc(unsigned int crc, unsigned char* data, unsigned int length);
const char* versionString(unsigned int version);

namespace {

constexpr unsigned magic = 0xBAD0F11E;
const std::string entries = "the file entries of a package, compressed";

// A byte source of this program's own, driven by the library's walk: it
// records which of its operations the library calls.
class MemorySource : public GenericReader {
public:
    explicit MemorySource(std::string bytes) : GenericReader(magic), bytes_(std::move(bytes)) {}
    void readData(void* buffer, unsigned n) override
    {
        calls += "readData(" + std::to_string(n) + ") ";
        if (at_ + n > bytes_.size())
            throw BadFile("read error");
        memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
    }
    void seek(unsigned n) override
    {
        calls += "seek(" + std::to_string(n) + ") ";
        at_ += n;
    }
    std::string calls;

private:
    std::string bytes_;
    size_t at_ = 0;
};

// One package: a plain section 1 and a compressed section 4.
std::string writtenPackage()
{
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    Writer writer(file, magic);
    writer.begin(1);
    writer.writeData("info", 4);
    writer.end();
    writer.begin(4);
    {
        Compressor compressor(writer);
        compressor.write(entries.data(), unsigned(entries.size()));
        compressor.finalize();
    }
    writer.end();
    writer.finalize();
    std::string bytes(size_t(ftell(file)), '\0');
    rewind(file);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    return bytes;
}

TEST(DeclaredInterface, WriterAndReaderRoundTrip)
{
    std::string bytes = writtenPackage();
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(file, nullptr);
    {
        Reader reader(file, magic);
        reader.accept(1);
        reader.accept(4);
        EXPECT_TRUE(reader.canAccept(4));
        reader.next();
        EXPECT_EQ(reader.sectionType(), 1u);
        EXPECT_EQ(reader.sectionLength(), 4u);
        char info[4];
        reader.read(info, 4);
        EXPECT_EQ(std::string(info, 4), "info");
        EXPECT_EQ(reader.sectionLeft(), 0u);
        reader.next();
        EXPECT_EQ(reader.sectionType(), 4u);
        Decompressor decompressor(reader);
        std::string got(entries.size(), '\0');
        decompressor.read(got.data(), unsigned(got.size()));
        EXPECT_EQ(got, entries);
        EXPECT_FALSE(decompressor.hasMore());
        EXPECT_EQ(decompressor.progress(), 100u);
        EXPECT_EQ(decompressor.compressedRead(), reader.sectionLength());
        EXPECT_FALSE(reader.nextPackage());

        // The virtual operations of the library's Reader through this
        // declaration's slots.
        GenericReader& generic = reader;
        rewind(file);
        char header[4];
        generic.readData(header, 4);
        EXPECT_EQ(memcmp(header, "\x1e\xf1\xd0\xba", 4), 0);
        generic.seek(4);
        generic.readData(header, 2);
        EXPECT_EQ(memcmp(header, "\x01\x00", 2), 0);
    }
    fclose(file);
}

// The library calls this program's readData and seek through the slots
// the declaration gives them, and destroys it through the last one.
TEST(DeclaredInterface, LibraryCallsTheSourceThroughItsSlots)
{
    MemorySource* source = new MemorySource(writtenPackage());
    source->accept(4);
    source->next();
    EXPECT_EQ(source->sectionType(), 4u);
    EXPECT_EQ(source->calls, "readData(8) readData(6) seek(4) readData(6) ");
    GenericReader* generic = source;
    delete generic;
}

TEST(DeclaredInterface, ErrorsAndHelpers)
{
    try {
        throw BadFile("wrong magic");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "wrong magic");
    }
    MemorySource empty("");
    try {
        empty.next();
        ADD_FAILURE() << "an empty stream has no package";
    } catch (const BadFile& error) {
        EXPECT_STREQ(error.what(), "read error");
    }
    EXPECT_STREQ(DecompressionError("invalid distance").what(), "decompression error: invalid distance");
    EXPECT_STREQ(CompressionError("stream error").what(), "compression error: stream error");
    unsigned char text[] = "123456789";
    EXPECT_EQ(~update_crc(0xFFFFFFFF, text, 9), 0xCBF43926u);
    EXPECT_STREQ(versionString(0x0205660B), "2.5.11");
}

} // namespace
