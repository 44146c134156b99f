// Which member of an archive is the tape, decided in the core from members'
// first bytes and what each front end's zip reader found: the same for the
// console and the page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/ArchiveMembers.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Bytes deflate cannot shrink, so that a gzip member outgrows its head.
std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t seed = 1;
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 23);
    }
    return bytes;
}

// The signatures as the formats define them: UEF's ends in a 0 byte, CSW's
// in 0x1A.
const std::vector<uint8_t> uefSignature = bytesOf(std::string("UEF File!\0", 10));
const std::vector<uint8_t> cswSignature = bytesOf("Compressed Square Wave\x1a");
const std::vector<uint8_t> uefTape = joined(uefSignature, {10, 0, 0x10, 0x01, 2, 0, 0, 0, 0xE8, 0x03});
const std::vector<uint8_t> text = bytesOf("Load with CHAIN\"\"\n");

// The same gzip member with an FNAME of `length` bytes in its header: the
// flag in the fourth byte, the name and its 0 after the 10 fixed bytes.
std::vector<uint8_t> withFileName(const std::vector<uint8_t>& gzip, size_t length)
{
    std::vector<uint8_t> named(gzip.begin(), gzip.begin() + 10);
    named[3] |= 0x08;
    named.insert(named.end(), length, 'n');
    named.push_back(0);
    named.insert(named.end(), gzip.begin() + 10, gzip.end());
    return named;
}

// The CRC-32 is in the trailer's first four bytes.
std::vector<uint8_t> withBadCrc(std::vector<uint8_t> gzip)
{
    gzip[gzip.size() - 8] ^= 0xFF;
    return gzip;
}

std::vector<uint8_t> cutTo(const std::vector<uint8_t>& bytes, size_t size)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

const char* kindName(MemberKind kind)
{
    switch (kind) {
    case MemberKind::tape:
        return "tape";
    case MemberKind::archive:
        return "archive";
    case MemberKind::other:
        return "other";
    case MemberKind::unreadable:
        return "unreadable";
    }
    return "?";
}

}  // namespace

TEST(ArchiveMembers, AMemberIsKnownByItsFirstBytes)
{
    const std::vector<uint8_t> gzipTape = gzipBytes(joined(uefTape, noise(100 * 1024)));
    const std::vector<uint8_t> gzipText = gzipBytes(joined(text, noise(100 * 1024)));
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool whole;
        MemberKind kind;
    } cases[] = {
        {"a UEF", uefTape, true, MemberKind::tape},
        {"a UEF signature and no more", uefSignature, true, MemberKind::tape},
        {"a CSW", joined(cswSignature, {2, 0, 0x44, 0xAC}), true, MemberKind::tape},
        {"a gzip UEF", gzipTape, true, MemberKind::tape},
        {"a gzip text", gzipText, true, MemberKind::other},
        {"a text", text, true, MemberKind::other},
        {"a zip archive", joined(bytesOf("PK\3\4"), text), true, MemberKind::archive},
        {"an empty zip archive", bytesOf(std::string("PK\5\6", 4) + std::string(18, '\0')), true,
         MemberKind::archive},
        {"a zip central directory entry, no archive's start", joined(bytesOf("PK\1\2"), text), true,
         MemberKind::other},
        {"an empty member", {}, true, MemberKind::other},
        // Shorter than a signature: what is all there is tells no tape, but
        // what was cut short by a failure tells nothing.
        {"a UEF signature short of its 0 byte", cutTo(uefSignature, 9), true, MemberKind::other},
        {"a CSW signature short of its 0x1A", cutTo(cswSignature, 22), true, MemberKind::other},
        {"a member cut short before a signature", cutTo(cswSignature, 22), false, MemberKind::unreadable},
        {"an empty member cut short", {}, false, MemberKind::unreadable},
        {"a gzip member cut short in its header", cutTo(gzipTape, 10), false, MemberKind::unreadable},
        // What came before the failure still tells what it is.
        {"a zip archive cut short", bytesOf("PK\3\4"), false, MemberKind::archive},
        {"a UEF signature cut short after it", uefSignature, false, MemberKind::tape},
        {"a gzip UEF cut short", cutTo(gzipTape, 8192), false, MemberKind::tape},
        {"a gzip UEF failing its CRC", withBadCrc(gzipTape), true, MemberKind::tape},
        {"a gzip member of no deflate data", joined(cutTo(gzipTape, 10), {0xFF, 0xFF, 0xFF}), true,
         MemberKind::other},
        // A name and a comment in a gzip header are looked past for 64 KiB.
        {"a gzip UEF after a 60 KiB name", withFileName(gzipTape, 60 * 1024), true, MemberKind::tape},
        {"a gzip UEF after an 80 KiB name", withFileName(gzipTape, 80 * 1024), true, MemberKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(kindName(examineMemberHead(c.bytes.data(), c.bytes.size(), c.whole)), kindName(c.kind));
        // The page hands in a long member's head alone.
        if (c.whole && c.bytes.size() > memberHeadLength()) {
            EXPECT_STREQ(kindName(examineMemberHead(c.bytes.data(), memberHeadLength(), false)), kindName(c.kind));
        }
    }
}

TEST(ArchiveMembers, TheOneTapeIsChosenOrTheRefusalSaysWhy)
{
    const ArchiveEntry readme = {"README.txt", MemberKind::other, ""};
    const ArchiveEntry inner = {"inner.zip", MemberKind::archive, ""};
    const ArchiveEntry damaged = {"bad.uef", MemberKind::unreadable, cannotUnpack("CRC error")};
    const ArchiveEntry locked = {"locked.uef", MemberKind::unreadable, encryptedMember};
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        std::optional<size_t> tape;
        std::string refusal;
    } cases[] = {
        {"one tape beside a text", {readme, {"Tapes/game.uef", MemberKind::tape, ""}}, 1, ""},
        // Only where there is no tape do the others matter.
        {"one tape beside members that could not be read", {inner, damaged, {"GAME", MemberKind::tape, ""}}, 2, ""},
        {"an empty archive", {}, std::nullopt, "holds no tape"},
        {"only a text", {readme}, std::nullopt, "holds no tape"},
        {"an archive and members that could not be read",
         {inner, readme, damaged, locked},
         std::nullopt,
         "holds no tape:\n"
         "  box/x.zip/inner.zip: a zip archive itself (archives inside archives are not opened)\n"
         "  box/x.zip/bad.uef: cannot be unpacked (CRC error)\n"
         "  box/x.zip/locked.uef: encrypted (encrypted members are not played)"},
        {"several tapes, one named to climb out and one with a tab",
         {{"a.uef", MemberKind::tape, ""}, readme, {"../b.csw", MemberKind::tape, ""}, damaged,
          {"c\td\x7f.gz", MemberKind::tape, ""}},
         std::nullopt,
         "holds 3 tapes; name the one to play:\n"
         "  box/x.zip/a.uef\n"
         "  box/x.zip/../b.csw\n"
         "  box/x.zip/c?d?.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveChoice choice = chooseTape("box/x.zip", c.entries);
        EXPECT_EQ(choice.tape, c.tape);
        EXPECT_EQ(choice.refusal, c.refusal);
    }
}
