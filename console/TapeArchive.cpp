/*
 * Turns the name a user typed into a path the tape readers can open, unpacking a zip member into
 * memory where needed. locateTape tries the name as a file, and if a folder in it proves to be a
 * file, walks the path to find the archive. Both ways lead to takeFromArchive, which opens the
 * archive with libzip and settles on the named member or on the one chooseTape picks. The helpers
 * hand failures back as text, an empty string meaning success, and that text ends in the
 * location's refusal while its path stays empty.
 */
#include "console/TapeArchive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "core/ArchiveMembers.h"

namespace {

const size_t readPiece = 64 * 1024;

// A file that cannot be opened or read, or is empty, counts as no archive, so its name goes to the
// tape readers unchanged.
bool isZipArchive(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return false;
    uint8_t head[4];
    const ssize_t got = ::read(file, head, sizeof head);
    ::close(file);
    return got > 0 && isZipStart(head, static_cast<size_t>(got));
}

std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

class ZipMemberReader : public MemberReader {
public:
    explicit ZipMemberReader(zip_file_t* member) : member(member) {}

    // Appends up to `count` bytes, asking again because zip_fread may give fewer than wanted.
    // False means a read error, with the bytes read before it kept. The end of the member is no
    // error: with 10 bytes left, a call adds 10 and returns true, and the next adds none and
    // returns true, which unpack takes as the end.
    bool readMore(std::vector<uint8_t>& bytes, size_t count) override
    {
        size_t have = bytes.size();
        bytes.resize(have + count);
        while (have < bytes.size()) {
            const zip_int64_t got = zip_fread(member, bytes.data() + have, bytes.size() - have);
            if (got <= 0) {
                bytes.resize(have);
                return got == 0;
            }
            have += static_cast<size_t>(got);
        }
        return true;
    }

private:
    // Not owned: whoever opened the member closes it, after the last read and after fetching its
    // error text.
    zip_file_t* member;
};

bool isEncrypted(const zip_stat_t& status)
{
    // libzip flags in `valid` the fields it has filled in; the method means nothing without its
    // flag.
    return (status.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && status.encryption_method != ZIP_EM_NONE;
}

// What libzip tells of a member before it is read: the reason it cannot be,
// or an empty string.
std::string statRefusal(zip_t* archive, zip_uint64_t index, zip_stat_t& status)
{
    zip_stat_init(&status);
    if (zip_stat_index(archive, index, 0, &status) != 0)
        return cannotUnpack(zip_strerror(archive));
    if (isEncrypted(status))
        return encryptedMember;
    return "";
}

// A member that cannot be read still yields an entry, with the reason in `why`, so chooseTape gets
// to know of it.
ArchiveEntry examine(zip_t* archive, zip_uint64_t index, const char* name)
{
    ArchiveEntry entry = {name, MemberKind::unreadable, ""};
    zip_stat_t status;
    entry.why = statRefusal(archive, index, status);
    if (!entry.why.empty())
        return entry;
    zip_file_t* member = zip_fopen_index(archive, index, 0);
    if (member == nullptr) {
        entry.why = cannotUnpack(zip_strerror(archive));
        return entry;
    }
    ZipMemberReader reader(member);
    entry.kind = examineMember(reader);
    // The error text belongs to the open member, so it is fetched before zip_fclose.
    if (entry.kind == MemberKind::unreadable)
        entry.why = cannotUnpack(zip_file_strerror(member));
    zip_fclose(member);
    return entry;
}

// Unpacks the member into memory; the reason it failed, or an empty string.
// Its stated size is only a claim: the bound holds on what it unpacks to.
std::string unpack(zip_t* archive, zip_uint64_t index, MemoryFile& into)
{
    zip_stat_t status;
    std::string failure = statRefusal(archive, index, status);
    if (!failure.empty())
        return failure;
    // Refuses early, before any memory file is made; a size equal to the bound still passes.
    if ((status.valid & ZIP_STAT_SIZE) != 0 && status.size > maxArchivedTapeSize)
        return sizeRefusal(status.size);
    if (const int error = into.create("tonecast tape"))
        return std::strerror(error);
    zip_file_t* member = zip_fopen_index(archive, index, 0);
    if (member == nullptr)
        return cannotUnpack(zip_strerror(archive));
    ZipMemberReader reader(member);
    std::vector<uint8_t> piece;
    uint64_t total = 0;
    // Ends with a failure, or at the break when a good read brings no bytes.
    while (failure.empty()) {
        piece.clear();
        const bool readWell = reader.readMore(piece, readPiece);
        // What came before a failure counts against the bound first.
        if ((total += piece.size()) > maxArchivedTapeSize)
            failure = sizeRefusal();
        else if (!readWell)
            failure = cannotUnpack(zip_file_strerror(member));
        else if (piece.empty())
            break;
        else if (const int error = into.append(piece.data(), piece.size()))
            failure = std::strerror(error);
    }
    // Closing can report an error of its own, as a bare code since the member is gone by then. An
    // earlier failure takes precedence.
    const int closeError = zip_fclose(member);
    if (failure.empty() && closeError != 0)
        failure = cannotUnpack(zipErrorText(closeError));
    return failure;
}

// `shownAs` goes before the reason to say which member failed; it is empty when the user named the
// member.
void takeMember(TapeLocation& location, zip_t* archive, zip_uint64_t index, const std::string& shownAs)
{
    const std::string failure = unpack(archive, index, location.unpacked);
    if (failure.empty())
        location.path = location.unpacked.path();
    else
        location.refusal = shownAs + failure;
}

void takeOnlyTape(TapeLocation& location, zip_t* archive, const std::string& archiveName)
{
    std::vector<ArchiveEntry> entries;
    // Archive index of each entry, kept in step with `entries` because skipped folders shift the
    // positions: with a folder at index 0 and a tape at 1, entry 0 maps to index 1.
    std::vector<zip_uint64_t> indices;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The count is signed and checked before the cast, since a negative one would become a huge
    // bound.
    for (zip_uint64_t index = 0; count > 0 && index < static_cast<zip_uint64_t>(count); ++index) {
        const char* memberName = zip_get_name(archive, index, 0);
        if (memberName == nullptr || isFolderName(memberName))
            continue;
        entries.push_back(examine(archive, index, memberName));
        indices.push_back(index);
    }
    const ArchiveChoice choice = chooseTape(archiveName, entries);
    if (choice.tape)
        takeMember(location, archive, indices[*choice.tape], printableMemberName(entries[*choice.tape].name) + ": ");
    else
        location.refusal = choice.refusal;
}

// An empty `memberName` asks for the only tape in the archive.
void takeFromArchive(TapeLocation& location, const std::string& archiveName, const std::string& memberName)
{
    // locateTape has put the plain name here; it must not survive a refusal.
    location.path.clear();
    location.sourceFile = archiveName;
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    if (zip_source_t* source = zip_source_file_create(archiveName.c_str(), 0, -1, &error)) {
        archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // A successful open takes over the source, so it is freed here only when opening failed.
        if (archive == nullptr)
            zip_source_free(source);
    }
    if (archive == nullptr) {
        location.refusal = unreadableArchive(zip_error_strerror(&error));
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    if (memberName.empty()) {
        takeOnlyTape(location, archive, archiveName);
    } else {
        const zip_int64_t index = zip_name_locate(archive, memberName.c_str(), 0);
        if (index < 0)
            location.refusal = noSuchMember(archiveName);
        else
            takeMember(location, archive, static_cast<zip_uint64_t>(index), "");
    }
    // Closes the archive without writing anything. The unpacked tape lives on in the location's
    // memory file.
    zip_discard(archive);
}

}  // namespace

TapeLocation locateTape(const std::string& name)
{
    TapeLocation location;
    location.path = name;
    location.sourceFile = name;
    struct stat status;
    if (::stat(name.c_str(), &status) == 0) {
        // Only a regular file is looked into: the bytes of a pipe belong to
        // the tape reader.
        if (S_ISREG(status.st_mode) && isZipArchive(name))
            takeFromArchive(location, name, "");
        return location;
    }
    // Any other error, such as a missing file, leaves the name as it is for the readers to meet.
    if (errno != ENOTDIR)
        return location;
    // Some folder on the way is a file: an archive, if it is the first.
    for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        // For "games/tapes.zip/side.uef" the first round finds the directory "games" and goes on;
        // the second finds the file "games/tapes.zip" and asks it for "side.uef". The search
        // starts at 1 so that the leading slash of an absolute path gives no empty folder name.
        const std::string folder = name.substr(0, slash);
        if (::stat(folder.c_str(), &status) != 0)
            break;
        if (S_ISDIR(status.st_mode))
            continue;
        // With a bare trailing slash, as in "tapes.zip/", the member name is empty and the only
        // tape is asked for.
        if (S_ISREG(status.st_mode) && isZipArchive(folder))
            takeFromArchive(location, folder, name.substr(slash + 1));
        // The first part that is not a directory ends the walk, archive or not, as nothing beyond
        // it can be a path on disk.
        break;
    }
    return location;
}
