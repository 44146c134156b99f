#include "console/TapeArchive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "core/Inflate.h"
#include "core/TapeImage.h"

namespace {

// A gzip header may carry a file name and a comment before its data; past
// this much of a member no tape is looked for.
const size_t gzipHeaderSearch = 64 * 1024;
const size_t readPiece = 64 * 1024;

std::string sizeBound()
{
    return "the " + std::to_string(maxArchivedTapeSize >> 20) + " MiB a tape from an archive may hold";
}
const char encrypted[] = "encrypted (encrypted members are not played)";

bool startsWith(const std::vector<uint8_t>& bytes, const char* signature, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// A local file header, or the end record that is all an empty archive holds.
bool isZipStart(const std::vector<uint8_t>& bytes)
{
    return startsWith(bytes, "PK\3\4", 4) || startsWith(bytes, "PK\5\6", 4);
}

bool isGzipStart(const std::vector<uint8_t>& bytes)
{
    return startsWith(bytes, "\x1f\x8b", 2);
}

bool isZipArchive(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return false;
    std::vector<uint8_t> head(4);
    const ssize_t got = ::read(file, head.data(), head.size());
    ::close(file);
    head.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return isZipStart(head);
}

// Member names are shown as they are, but for control characters, which
// could rewrite the terminal's lines.
std::string printable(const char* name)
{
    std::string shown(name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string cannotUnpack(const char* why)
{
    return std::string("cannot be unpacked (") + why + ")";
}

// Adds up to `count` bytes of the member to `bytes`: fewer at its end.
bool readMore(zip_file_t* member, std::vector<uint8_t>& bytes, size_t count)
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

// The first bytes of the data in a gzip stream whose first bytes are
// `input`, as many as a tape's signature needs or as the stream gives.
std::vector<uint8_t> gzipDataStart(zip_file_t* member, std::vector<uint8_t> input)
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
            && (input.size() >= gzipHeaderSearch || !readMore(member, input, 4096) || fed == input.size()))
            break;
        const uint8_t* from = input.data() + fed;
        size_t left = input.size() - fed;
        status = inflater.inflate(from, left, next, room);
        fed = input.size() - left;
    }
    output.resize(output.size() - room);
    return output;
}

bool isEncrypted(const zip_stat_t& status)
{
    return (status.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && status.encryption_method != ZIP_EM_NONE;
}

enum class MemberKind { tape, archive, other, unreadable };

struct MemberHead {
    MemberKind kind;
    std::string why;
};

// What a member is, by its first bytes (through gzip where it is gzip).
MemberHead examine(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive, index, 0, &status) != 0)
        return {MemberKind::unreadable, cannotUnpack(zip_strerror(archive))};
    if (isEncrypted(status))
        return {MemberKind::unreadable, encrypted};
    zip_file_t* member = zip_fopen_index(archive, index, 0);
    if (member == nullptr)
        return {MemberKind::unreadable, cannotUnpack(zip_strerror(archive))};
    // A member shorter than the head is read to its end, where a damaged one
    // fails its CRC: what it starts with still tells what it is.
    std::vector<uint8_t> head;
    const bool readWell = readMore(member, head, tapeSignatureLength);
    MemberHead result = {MemberKind::other, ""};
    if (isZipStart(head))
        result = {MemberKind::archive, "a zip archive itself (archives inside archives are not opened)"};
    else if (startsTape(isGzipStart(head) ? gzipDataStart(member, head) : head))
        result = {MemberKind::tape, ""};
    else if (!readWell)
        result = {MemberKind::unreadable, cannotUnpack(zip_file_strerror(member))};
    zip_fclose(member);
    return result;
}

// Unpacks the member into memory; the reason it failed, or an empty string.
// Its stated size is only a claim: the bound holds on what it unpacks to.
std::string unpack(zip_t* archive, zip_uint64_t index, MemoryFile& into)
{
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive, index, 0, &status) != 0)
        return cannotUnpack(zip_strerror(archive));
    if (isEncrypted(status))
        return encrypted;
    if ((status.valid & ZIP_STAT_SIZE) != 0 && status.size > maxArchivedTapeSize)
        return "unpacks to " + std::to_string(status.size) + " bytes, more than " + sizeBound();
    if (const int error = into.create("tonecast tape"))
        return std::strerror(error);
    zip_file_t* member = zip_fopen_index(archive, index, 0);
    if (member == nullptr)
        return cannotUnpack(zip_strerror(archive));
    std::vector<char> piece(readPiece);
    uint64_t total = 0;
    std::string failure;
    while (failure.empty()) {
        const zip_int64_t got = zip_fread(member, piece.data(), piece.size());
        if (got == 0)
            break;
        if (got < 0) {
            failure = cannotUnpack(zip_file_strerror(member));
        } else if ((total += static_cast<uint64_t>(got)) > maxArchivedTapeSize) {
            failure = "unpacks to more than " + sizeBound();
        } else if (const int error = into.append(piece.data(), static_cast<size_t>(got))) {
            failure = std::strerror(error);
        }
    }
    const int closeError = zip_fclose(member);
    if (failure.empty() && closeError != 0)
        failure = cannotUnpack(zipErrorText(closeError).c_str());
    return failure;
}

void takeMember(TapeLocation& location, zip_t* archive, zip_uint64_t index, const std::string& shownAs)
{
    const std::string failure = unpack(archive, index, location.unpacked);
    if (failure.empty())
        location.path = location.unpacked.path();
    else
        location.refusal = shownAs + failure;
}

bool isFolder(const char* memberName)
{
    const size_t length = std::strlen(memberName);
    return length > 0 && memberName[length - 1] == '/';
}

void takeOnlyTape(TapeLocation& location, zip_t* archive, const std::string& archiveName)
{
    std::vector<zip_uint64_t> tapes;
    std::string tapeList;
    std::string notes;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_uint64_t index = 0; entries > 0 && index < static_cast<zip_uint64_t>(entries); ++index) {
        const char* memberName = zip_get_name(archive, index, 0);
        if (memberName == nullptr || isFolder(memberName))
            continue;
        const MemberHead head = examine(archive, index);
        const std::string shown = "\n  " + archiveName + "/" + printable(memberName);
        if (head.kind == MemberKind::tape) {
            tapes.push_back(index);
            tapeList += shown;
        } else if (head.kind != MemberKind::other) {
            notes += shown + ": " + head.why;
        }
    }
    if (tapes.size() == 1)
        takeMember(location, archive, tapes[0], printable(zip_get_name(archive, tapes[0], 0)) + ": ");
    else if (tapes.empty())
        location.refusal = "holds no tape" + (notes.empty() ? "" : ":" + notes);
    else
        location.refusal = "holds " + std::to_string(tapes.size()) + " tapes; name the one to play:" + tapeList;
}

// An empty `memberName` asks for the only tape in the archive.
void takeFromArchive(TapeLocation& location, const std::string& archiveName, const std::string& memberName)
{
    location.path.clear();
    location.sourceFile = archiveName;
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    if (zip_source_t* source = zip_source_file_create(archiveName.c_str(), 0, -1, &error)) {
        archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (archive == nullptr)
            zip_source_free(source);
    }
    if (archive == nullptr) {
        location.refusal = std::string("not a readable zip archive (") + zip_error_strerror(&error) + ")";
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    if (memberName.empty()) {
        takeOnlyTape(location, archive, archiveName);
    } else {
        const zip_int64_t index = zip_name_locate(archive, memberName.c_str(), 0);
        if (index < 0)
            location.refusal = "no such member in " + archiveName;
        else
            takeMember(location, archive, static_cast<zip_uint64_t>(index), "");
    }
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
    if (errno != ENOTDIR)
        return location;
    // Some folder on the way is a file: an archive, if it is the first.
    for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash);
        if (::stat(folder.c_str(), &status) != 0)
            break;
        if (S_ISDIR(status.st_mode))
            continue;
        if (S_ISREG(status.st_mode) && isZipArchive(folder))
            takeFromArchive(location, folder, name.substr(slash + 1));
        break;
    }
    return location;
}
