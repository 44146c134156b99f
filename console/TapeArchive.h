#ifndef TONECAST_CONSOLE_TAPEARCHIVE_H
#define TONECAST_CONSOLE_TAPEARCHIVE_H

#include <string>

#include "console/MemoryFile.h"

// Where the tape readers find the tape a user named.
struct TapeLocation {
    // What the readers open: the name itself for any file that is not a zip
    // archive (its readers then refuse it or play it as ever), or the path of
    // the tape unpacked into memory.  Empty when refused.
    std::string path;
    // Why the tape was refused; may run to several lines (the tapes to choose
    // from).
    std::string refusal;
    // The file on disk the tape is read from: the archive, or the tape.
    std::string sourceFile;
    // Holds the unpacked tape while `path` is in use.
    MemoryFile unpacked;

    bool refused() const { return !refusal.empty(); }
};

// `name` is a file, a zip archive holding one tape (a UEF, plain or gzip, or
// a CSW, known by its first bytes), or ARCHIVE/MEMBER, a member of a zip
// archive named as if the archive were a folder.  Nothing is written to disk,
// and no archive inside an archive is opened.
TapeLocation locateTape(const std::string& name);

#endif
