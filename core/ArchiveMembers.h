#ifndef TONECAST_CORE_ARCHIVEMEMBERS_H
#define TONECAST_CORE_ARCHIVEMEMBERS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which member of a zip archive is the tape, and the words of every refusal
// of one, the same in every front end.  Each front end lists and unpacks the
// members through its own zip reader; what a member is and which one plays
// is decided here, by the members' contents, never by their names.

// The most a tape taken from a zip archive may unpack to; it is held in
// memory while it plays.
constexpr uint64_t maxArchivedTapeSize = uint64_t{64} << 20;

// The unpacked bytes of one member from its start, read as they are asked
// for.
class MemberReader {
public:
    virtual ~MemberReader() = default;
    // Adds up to `count` bytes of the member to `bytes`: fewer at its end.
    // False when reading failed, keeping what was read before.
    virtual bool readMore(std::vector<uint8_t>& bytes, size_t count) = 0;
};

enum class MemberKind {
    // Begins with a tape's signature, plain or in a gzip stream.
    tape,
    // A zip archive itself, never opened.
    archive,
    // Anything else: a text beside the tape, say.
    other,
    // Its reading failed before it showed what it is; the front end words
    // why, in its zip reader's terms.
    unreadable,
};

// What a member is by its first bytes, read through gzip where it is gzip.
// Encryption, and whatever else the zip reader tells before a member is
// read, are the front end's to check first.
MemberKind examineMember(MemberReader& member);

// The most of a member examineMember ever reads.
size_t memberHeadLength();

// The same for the first `size` bytes of a member, held in memory: all of
// it when `whole`, else the member goes on past them or its unpacking
// failed there.  A front end that hands in memberHeadLength() bytes of a
// longer member is told what it would be told of the whole.
MemberKind examineMemberHead(const uint8_t* bytes, size_t size, bool whole);

// A member that is no folder, as the zip reader names it and as it was
// found to be.
struct ArchiveEntry {
    std::string name;
    MemberKind kind;
    // Why an unreadable member could not be read: cannotUnpack(),
    // encryptedMember, sizeRefusal().
    std::string why;
};

struct ArchiveChoice {
    // The entry of the one tape to play.
    std::optional<size_t> tape;
    // Why none plays, with the tapes to choose from or the notes on the
    // members that could not be looked into; empty when one does.
    std::string refusal;
};

// The one tape among the members of the archive named `archiveName`, or the
// refusal to choose.
ArchiveChoice chooseTape(const std::string& archiveName, const std::vector<ArchiveEntry>& entries);

// A member's name as a user is shown it: control characters, which could
// rewrite the terminal's lines, as '?'.
std::string printableMemberName(const std::string& name);
// Folders are listed among the members, and hold nothing to examine.
bool isFolderName(const std::string& name);
// A local file header, or the end record that is all an empty archive
// holds.
bool isZipStart(const uint8_t* bytes, size_t size);

// The refusals and notes the front ends word alike.
std::string unreadableArchive(const std::string& why);
std::string cannotUnpack(const std::string& why);
extern const char encryptedMember[];
// A member whose headers state more than maxArchivedTapeSize; and one that
// unpacks to more than they said.
std::string sizeRefusal(uint64_t statedSize);
std::string sizeRefusal();
std::string noSuchMember(const std::string& archiveName);

#endif
