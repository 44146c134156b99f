// What the page's worker asks the core of a zip archive: the worker reads
// its directory and the members' first bytes through fflate, and the core
// says what each member is, which one is the tape, and the words of every
// refusal, as it says them to the console (core/ArchiveMembers.h).
//
// Names and texts come in through one buffer, as UTF-8, and go out as
// UTF-8 text that stays until the next call.
#include <algorithm>
#include <cstdint>
#include <emscripten/emscripten.h>
#include <string>
#include <utility>
#include <vector>

#include "core/ArchiveMembers.h"

namespace {

std::vector<uint8_t> buffer;
std::vector<ArchiveEntry> members;
std::string text;
std::string choiceRefusal;

// `size` bytes of the buffer from `at`, as far as it goes.
std::string fromBuffer(size_t at, size_t size)
{
    at = std::min(at, buffer.size());
    size = std::min(size, buffer.size() - at);
    return std::string(buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(at + size));
}

const char* said(std::string words)
{
    text = std::move(words);
    return text.c_str();
}

std::string shownName(int index)
{
    return index >= 0 && static_cast<size_t>(index) < members.size()
        ? printableMemberName(members[static_cast<size_t>(index)].name) : std::string();
}

}  // namespace

extern "C" {

// Room for `size` bytes, which the worker writes before the call that
// reads them.
EMSCRIPTEN_KEEPALIVE uint8_t* tc_buffer(size_t size)
{
    buffer.assign(size, 0);
    return buffer.data();
}

// Whether the first `size` bytes of the buffer begin a zip archive.
EMSCRIPTEN_KEEPALIVE int tc_isZipStart(size_t size)
{
    return isZipStart(buffer.data(), size) ? 1 : 0;
}

// The most of a member's first bytes the core looks at.
EMSCRIPTEN_KEEPALIVE double tc_memberHeadLength()
{
    return static_cast<double>(memberHeadLength());
}

// Why an archive whose directory fflate could not read is refused, its
// reason in the buffer.
EMSCRIPTEN_KEEPALIVE const char* tc_archiveUnreadable(size_t reasonSize)
{
    return said(unreadableArchive(fromBuffer(0, reasonSize)));
}

// Starts the list of an archive's members afresh.
EMSCRIPTEN_KEEPALIVE void tc_forgetMembers()
{
    members.clear();
}

// The next member of the archive, in the order of its directory: its name
// (`nameSize` bytes of the buffer), then `headSize` bytes of it unpacked
// from its start (all of it when `whole`), then fflate's reason, of
// `failureSize` bytes, when unpacking failed there.  What the member is, as
// MemberKind counts (0 a tape, 1 an archive, 2 something else, 3
// unreadable), or -1 for a folder, which is no member to look into.  What
// the directory says a member unpacks to tells nothing of what it is: the
// bound holds when the tape is unpacked.
EMSCRIPTEN_KEEPALIVE int tc_addMember(size_t nameSize, size_t headSize, int whole, size_t failureSize)
{
    ArchiveEntry entry = {fromBuffer(0, nameSize), MemberKind::unreadable, ""};
    if (isFolderName(entry.name))
        return -1;
    const std::string head = fromBuffer(nameSize, headSize);
    entry.kind = examineMemberHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), whole != 0);
    if (entry.kind == MemberKind::unreadable)
        entry.why = cannotUnpack(fromBuffer(nameSize + headSize, failureSize));
    members.push_back(entry);
    return static_cast<int>(entry.kind);
}

// A member's name, by its place in the list, as a user is shown it.
EMSCRIPTEN_KEEPALIVE const char* tc_memberName(int index)
{
    return said(shownName(index));
}

// The one tape of the archive named in the buffer: its place in the list,
// or -1, tc_archiveRefusal telling why none plays.
EMSCRIPTEN_KEEPALIVE int tc_chooseTape(size_t nameSize)
{
    const ArchiveChoice choice = chooseTape(fromBuffer(0, nameSize), members);
    choiceRefusal = choice.refusal;
    return choice.tape ? static_cast<int>(*choice.tape) : -1;
}

// The member named in the buffer after the archive's name, as the console
// finds ARCHIVE.zip/MEMBER: by its whole name, folders and all.  Its place
// in the list, or -1, tc_archiveRefusal telling why it cannot be opened.
EMSCRIPTEN_KEEPALIVE int tc_chooseMember(size_t archiveNameSize, size_t memberNameSize)
{
    const std::string asked = fromBuffer(archiveNameSize, memberNameSize);
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const ArchiveEntry& entry) { return entry.name == asked; });
    if (found == members.end()) {
        choiceRefusal = noSuchMember(fromBuffer(0, archiveNameSize));
        return -1;
    }
    if (found->kind == MemberKind::unreadable) {
        choiceRefusal = found->why;
        return -1;
    }
    return static_cast<int>(found - members.begin());
}

// Why a member named in a file that is no zip archive, its name in the
// buffer, cannot be opened.
EMSCRIPTEN_KEEPALIVE const char* tc_noSuchMember(size_t nameSize)
{
    return said(noSuchMember(fromBuffer(0, nameSize)));
}

EMSCRIPTEN_KEEPALIVE const char* tc_archiveRefusal()
{
    return choiceRefusal.c_str();
}

// The most a tape from an archive may state or unpack to.
EMSCRIPTEN_KEEPALIVE double tc_archivedTapeMost()
{
    return static_cast<double>(maxArchivedTapeSize);
}

// Why the tape chosen from the list is not unpacked, after its name: its
// headers state `statedSize` bytes, past the bound, or it unpacks to more.
EMSCRIPTEN_KEEPALIVE const char* tc_memberTooLarge(int index, double statedSize)
{
    const bool stated = statedSize > static_cast<double>(maxArchivedTapeSize);
    return said(shownName(index) + ": " + (stated ? sizeRefusal(static_cast<uint64_t>(statedSize)) : sizeRefusal()));
}

// Why the tape chosen from the list did not unpack, after its name, for
// fflate's reason in the buffer.
EMSCRIPTEN_KEEPALIVE const char* tc_memberUnpackFailed(int index, size_t reasonSize)
{
    return said(shownName(index) + ": " + cannotUnpack(fromBuffer(0, reasonSize)));
}

}  // extern "C"
