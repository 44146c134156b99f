#ifndef TONECAST_CORE_GZIPFILESTREAM_H
#define TONECAST_CORE_GZIPFILESTREAM_H

#include <memory>

#include "core/TapeStream.h"

struct gzFile_s;

// A file named by its path, read through zlib's gz reader: gzip data comes
// inflated, any other file as it is, a pipe once through; or written
// gzip-compressed.  Going back in gzip data reads it again from its start;
// forward, it is read and dropped when next read.  Once damage is found in
// gzip data, what the reader's last buffer held is lost and every read and
// seek fails.
class GzipFileStream : public TapeStream {
public:
    // Both give nullptr where the system refused, its errno in
    // `systemError`.
    static std::unique_ptr<GzipFileStream> openForReading(const char* path, int& systemError);
    static std::unique_ptr<GzipFileStream> createCompressed(const char* path, int& systemError);
    ~GzipFileStream() override;

    int read(void* bytes, unsigned count) override;
    int readByte() override;
    int64_t seek(int64_t offset, From from) override;
    int64_t tell() override;
    int failureErrno() const override { return lastErrno; }

    // True on failure, with the system's errno in failureErrno() where it
    // had one.
    bool write(const void* bytes, unsigned count);
    // Flushes what was written and closes the file; true on failure.
    // Reached through the table, as the destructor is: a reader that may
    // hold a writer (UefFile) then links in a build without zlib, the web
    // page's, which has no GzipFileStream and never makes one.
    virtual bool close();

private:
    gzFile_s* file;
    int lastErrno = 0;

    explicit GzipFileStream(gzFile_s* opened) : file(opened) {}
    void noteFailure();
};

#endif
