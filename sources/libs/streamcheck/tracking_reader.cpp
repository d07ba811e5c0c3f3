#include "tracking_reader.h"

#include <sys/stat.h>

void TrackingReader::readData(void* buffer, unsigned n)
{
    endOfInput_ = false;
    if (n > 0 && !seeking_) {
        int c = getc(file_);
        if (c == EOF) {
            endOfInput_ = !ferror(file_);
            throw BadFile("read error");
        }
        ungetc(c, file_);
    }
    Reader::readData(buffer, n);
}

// Bytes passed over inside a package are not the stream's end, even when
// they are missing.
void TrackingReader::seek(unsigned n)
{
    seeking_ = true;
    try {
        Reader::seek(n);
    } catch (...) {
        seeking_ = false;
        throw;
    }
    seeking_ = false;
}

bool TrackingReader::isEmpty()
{
    int c = getc(file_);
    if (c == EOF)
        return !ferror(file_);
    ungetc(c, file_);
    return false;
}

bool TrackingReader::endedCleanly() const
{
    if (!endOfInput_)
        return false;
    // A seek on a regular file succeeds even past its end: the position
    // must be the file's size, not beyond it.
    struct stat st;
    long at = ftell(file_);
    if (at < 0 || fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return at == st.st_size;
}
