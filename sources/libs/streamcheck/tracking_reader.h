#ifndef STREAMCHECK_TRACKING_READER_H
#define STREAMCHECK_TRACKING_READER_H

#include <cstdio>

#include <pkgstream/reader.h>

// A Reader that can tell, once nextPackage() has returned false, whether
// the stream ended exactly after its last package, or went on with bytes
// that are no package (which the walk passes over in silence) or was cut
// short inside a package it passed over.
class TrackingReader : public Reader {
public:
    TrackingReader(FILE* file, unsigned magic) : Reader(file, magic), file_(file) {}

    void readData(void* buffer, unsigned n) override;
    void seek(unsigned n) override;

    // True before anything is read from a stream without a single byte.
    bool isEmpty();
    // After nextPackage() returned false: the end was a clean one.
    bool endedCleanly() const;

private:
    FILE* file_;
    bool seeking_ = false;
    bool endOfInput_ = false;  // the last readData found no byte at all
};

#endif
