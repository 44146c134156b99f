#include "core/ArchiveMembers.h"

#include <algorithm>
#include <cstring>

#include "core/Inflate.h"
#include "core/TapeImage.h"

namespace {

// A gzip header may carry a file name and a comment before its data; past
// this much of a member no tape is looked for.  It is read in pieces, the
// first after the member's head.
const size_t gzipHeaderSearch = 64 * 1024;
const size_t gzipSearchPiece = 4096;

std::string sizeBound()
{
    return "the " + std::to_string(maxArchivedTapeSize >> 20) + " MiB a tape from an archive may hold";
}

bool startsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length)
{
    return size >= length && std::memcmp(bytes, signature, length) == 0;
}

bool isGzipStart(const std::vector<uint8_t>& bytes)
{
    return startsWith(bytes.data(), bytes.size(), "\x1f\x8b", 2);
}

// The first bytes of the data in a gzip stream whose first bytes are
// `input`, as many as a tape's signature needs or as the stream gives.  A
// failed read ends the search, the piece it read left out; what came out
// before it still tells.
std::vector<uint8_t> gzipDataStart(MemberReader& member, std::vector<uint8_t> input)
{
    std::vector<uint8_t> output(tapeSignatureLength);
    Inflater inflater;
    if (!inflater.start(Inflater::Wrapper::gzip))
        return {};
    uint8_t* next = output.data();
    size_t room = output.size();
    size_t fed = 0;
    Inflater::Status status = Inflater::Status::going;
    while (room > 0 && status == Inflater::Status::going) {
        if (fed == input.size()
            && (input.size() >= gzipHeaderSearch || !member.readMore(input, gzipSearchPiece) || fed == input.size()))
            break;
        const uint8_t* from = input.data() + fed;
        size_t left = input.size() - fed;
        status = inflater.inflate(from, left, next, room);
        fed = input.size() - left;
    }
    output.resize(output.size() - room);
    return output;
}

class HeldMember : public MemberReader {
public:
    HeldMember(const uint8_t* bytes, size_t size, bool whole) : bytes(bytes), size(size), whole(whole) {}

    bool readMore(std::vector<uint8_t>& into, size_t count) override
    {
        const size_t given = std::min(count, size - at);
        into.insert(into.end(), bytes + at, bytes + at + given);
        at += given;
        return given == count || whole;
    }

private:
    const uint8_t* bytes;
    size_t size;
    bool whole;
    size_t at = 0;
};

}  // namespace

MemberKind examineMember(MemberReader& member)
{
    // A member shorter than the head is read to its end, where a damaged one
    // fails its check: what it starts with still tells what it is.
    std::vector<uint8_t> head;
    const bool readWell = member.readMore(head, tapeSignatureLength);
    if (isZipStart(head.data(), head.size()))
        return MemberKind::archive;
    if (startsTape(isGzipStart(head) ? gzipDataStart(member, head) : head))
        return MemberKind::tape;
    return readWell ? MemberKind::other : MemberKind::unreadable;
}

size_t memberHeadLength()
{
    const size_t head = tapeSignatureLength;
    const size_t pieces = (gzipHeaderSearch - std::min(head, gzipHeaderSearch) + gzipSearchPiece - 1) / gzipSearchPiece;
    return head + pieces * gzipSearchPiece;
}

MemberKind examineMemberHead(const uint8_t* bytes, size_t size, bool whole)
{
    HeldMember member(bytes, size, whole);
    return examineMember(member);
}

ArchiveChoice chooseTape(const std::string& archiveName, const std::vector<ArchiveEntry>& entries)
{
    ArchiveChoice choice;
    size_t tapes = 0;
    std::string tapeList;
    std::string notes;
    for (size_t index = 0; index < entries.size(); ++index) {
        const ArchiveEntry& entry = entries[index];
        const std::string shown = "\n  " + archiveName + "/" + printableMemberName(entry.name);
        switch (entry.kind) {
        case MemberKind::tape:
            if (tapes++ == 0)
                choice.tape = index;
            tapeList += shown;
            break;
        case MemberKind::archive:
            notes += shown + ": a zip archive itself (archives inside archives are not opened)";
            break;
        case MemberKind::unreadable:
            notes += shown + ": " + entry.why;
            break;
        case MemberKind::other:
            break;
        }
    }
    if (tapes == 0) {
        choice.refusal = "holds no tape" + (notes.empty() ? "" : ":" + notes);
    } else if (tapes > 1) {
        choice.tape.reset();
        choice.refusal = "holds " + std::to_string(tapes) + " tapes; name the one to play:" + tapeList;
    }
    return choice;
}

std::string printableMemberName(const std::string& name)
{
    std::string shown = name;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

bool isFolderName(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

bool isZipStart(const uint8_t* bytes, size_t size)
{
    return startsWith(bytes, size, "PK\3\4", 4) || startsWith(bytes, size, "PK\5\6", 4);
}

std::string unreadableArchive(const std::string& why)
{
    return "not a readable zip archive (" + why + ")";
}

std::string cannotUnpack(const std::string& why)
{
    return "cannot be unpacked (" + why + ")";
}

const char encryptedMember[] = "encrypted (encrypted members are not played)";

std::string sizeRefusal(uint64_t statedSize)
{
    return "unpacks to " + std::to_string(statedSize) + " bytes, more than " + sizeBound();
}

std::string sizeRefusal()
{
    return "unpacks to more than " + sizeBound();
}

std::string noSuchMember(const std::string& archiveName)
{
    return "no such member in " + archiveName;
}
