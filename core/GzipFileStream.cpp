/*
 * Wraps one zlib gz handle as a TapeStream, owned from opening until close. The two factories are
 * the way in and hand back an object only when gzopen succeeded; read and write turn a failure
 * into an errno through noteFailure.
 */
#include "core/GzipFileStream.h"

#include <cerrno>
#include <cstdio>
#include <zlib.h>

namespace {

gzFile_s* openGz(const char* path, const char* mode, int& systemError)
{
    gzFile_s* opened = gzopen(path, mode);
    // gzopen's own allocations fail without an errno.
    systemError = opened != nullptr ? 0 : errno != 0 ? errno : ENOMEM;
    return opened;
}

}  // namespace

std::unique_ptr<GzipFileStream> GzipFileStream::openForReading(const char* path, int& systemError)
{
    gzFile_s* opened = openGz(path, "rb", systemError);
    return std::unique_ptr<GzipFileStream>(opened != nullptr ? new GzipFileStream(opened) : nullptr);
}

std::unique_ptr<GzipFileStream> GzipFileStream::createCompressed(const char* path, int& systemError)
{
    gzFile_s* opened = openGz(path, "wb9", systemError);
    return std::unique_ptr<GzipFileStream>(opened != nullptr ? new GzipFileStream(opened) : nullptr);
}

GzipFileStream::~GzipFileStream()
{
    close();
}

// The gz reader reports the system's refusals as Z_ERRNO, leaving errno as
// the system set it; damaged data leaves no errno to report.
void GzipFileStream::noteFailure()
{
    // Kept first, as the calls below could change errno.
    const int systemError = errno;
    int zlibError = Z_OK;
    gzerror(file, &zlibError);
    lastErrno = zlibError == Z_ERRNO ? systemError : 0;
}

int GzipFileStream::read(void* bytes, unsigned count)
{
    const int got = gzread(file, bytes, count);
    if (got < 0)
        noteFailure();
    return got;
}

int GzipFileStream::readByte()
{
    return gzgetc(file);
}

int64_t GzipFileStream::seek(int64_t offset, From from)
{
    // zlib gives the new position, or -1 where the seek fails.
    return gzseek(file, static_cast<z_off_t>(offset), from == From::start ? SEEK_SET : SEEK_CUR);
}

int64_t GzipFileStream::tell()
{
    return gztell(file);
}

bool GzipFileStream::write(const void* bytes, unsigned count)
{
    // gzwrite returns 0 on error, so any count but the full one is a failure.
    if (gzwrite(file, bytes, count) == static_cast<int>(count))
        return false;
    noteFailure();
    return true;
}

bool GzipFileStream::close()
{
    // The destructor closes again after an explicit close; the null handle makes that second call
    // do nothing.
    if (file == nullptr)
        return false;
    const int result = gzclose(file);
    file = nullptr;
    return result != Z_OK;
}
