/*
 * Turns the timeline of a surveyed tape into the text of its catalogue. catalogueLines cuts the
 * run of blocks into files where startsFile says one begins, and gives each file its line, then
 * its problems sorted by where they lie. Those come from two sides: fileProblems works them out
 * from block numbers and flags, while mergedNotes joins and thins the timeline's own notes. One
 * forward cursor hands the notes out among the files, so the walk counts on blocks and notes both
 * being in tape order.
 */
#include "core/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/TapeDeck.h"
#include "core/TapeBlocks.h"

namespace {

// The lock flag of a block: the file may only be run, not loaded or read.
const uint8_t lockedFlag = 0x01;

std::string hexNumber(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string nameOf(const std::string& name)
{
    const std::string shown = printableName(name);
    return shown.empty() ? "(no name)" : shown;
}

// A problem where it lies on the tape, and where it ends: the same sample
// for one that lies at a point.
struct Problem {
    int64_t sample;
    std::string text;
    int64_t endSample;
};

// Describes the blocks from first up to but not including end, at least one: the name, both
// addresses and the start come from the first block alone.
std::string fileText(const std::vector<BlockStart>& blocks, size_t first, size_t end, int sampleRate)
{
    const BlockHeader& header = blocks[first].header;
    uint32_t length = 0;
    bool locked = false;
    for (size_t i = first; i < end; ++i) {
        // The lengths are those the headers state, so a block with damaged data counts in full and
        // a missing one not at all.
        length += blocks[i].header.length;
        locked = locked || (blocks[i].header.flag & lockedFlag) != 0;
    }
    char line[128];
    // These widths place the values under the heading catalogueLines writes, so the two change
    // together. A name longer than ten characters is not cut but pushes the rest of its line to
    // the right.
    std::snprintf(line, sizeof line, "%-10s  %08X  %08X  %06X  %6zu  %6s  %s", nameOf(header.name).c_str(),
                  header.loadAddress, header.execAddress, length, end - first,
                  formatPlayTime(blocks[first].leadInSample, sampleRate).c_str(), locked ? "locked" : "-");
    return line;
}

Problem atPoint(int64_t sample, std::string text)
{
    return {sample, std::move(text), sample};
}

// What is wrong with a file's blocks: damaged data, numbers missing from the
// run, and an end that never comes.
void fileProblems(const std::vector<BlockStart>& blocks, size_t first, size_t end, std::vector<Problem>& problems)
{
    const std::string name = nameOf(blocks[first].name);
    // Numbering is taken to begin at 0: a file whose first block is 03 is reported as lacking 00
    // to 02.
    if (blocks[first].number != 0)
        problems.push_back(atPoint(blocks[first].leadInSample,
                            "blocks 00 to " + hexNumber(blocks[first].number - 1u) + " of " + name + " are missing"));
    // Some loaders number their blocks in steps of their own: gaps are
    // counted in the file's own step.
    const unsigned step = end - first >= 2 && blocks[first + 1].number > blocks[first].number
        ? blocks[first + 1].number - blocks[first].number
        : 1;
    // Blocks 00, 0A and 14 have a step of 10; the step is printed in decimal, block numbers in
    // hexadecimal.
    if (step != 1)
        problems.push_back(atPoint(blocks[first].leadInSample, "the blocks of " + name + " are numbered in steps of "
                                                            + std::to_string(step) + ": a protected loader's own numbering"));
    for (size_t i = first; i < end; ++i) {
        const BlockStart& block = blocks[i];
        // With a step of 1, block 06 after block 02 gives from 3 and to 5. With a step of 10,
        // block 28 after block 14 (both hexadecimal) gives 1E twice, hence the singular wording. A
        // number that repeats or goes down reports nothing here.
        if (i > first && block.number > blocks[i - 1].number + step) {
            const unsigned from = blocks[i - 1].number + step;
            const unsigned to = block.number - step;
            problems.push_back(atPoint(block.leadInSample, (from == to ? "block " + hexNumber(from) + " of " + name + " is"
                                                                : "blocks " + hexNumber(from) + " to " + hexNumber(to)
                                                                      + " of " + name + " are")
                                                        + " missing"));
        }
        // Damage is placed at the block's own sample but a gap at its lead-in, so the caller has
        // to sort the list.
        if (!block.dataIntact)
            problems.push_back(atPoint(block.sample, "block " + hexNumber(block.number) + " of " + name
                                                  + ": its data is damaged (CRC wrong, or cut short)"));
    }
    if ((blocks[end - 1].header.flag & lastBlockFlag) == 0)
        problems.push_back(atPoint(blocks[end - 1].sample, "the end of " + name + " is missing: block "
                                                        + hexNumber(blocks[end - 1].number) + " is not its last"));
}

std::string noteText(const TapeNote& note, int sampleRate)
{
    if (note.kind == TapeNote::damagedHeader)
        return "a block whose header is damaged (CRC wrong), perhaps block " + hexNumber(note.header.number) + " of "
            + nameOf(note.header.name);
    char seconds[32];
    // The cast keeps the fraction: 110250 samples at 44100 a second give 2.5.
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(note.endSample - note.sample) / sampleRate);
    return "to " + formatPlayTime(note.endSample, sampleRate) + ": " + seconds
        + " s of data in no block: a protected loader's own format, or damage";
}

// Less unreadable data than this is a loader's odd byte, not worth a line.
const double shortestUnreadableSeconds = 0.1;

// Stretches of unreadable data with no block between them are one: carrier
// and gaps between the parts of a loader's own format do not part them.
std::vector<TapeNote> mergedNotes(const TapeTimeline& timeline, int sampleRate)
{
    std::vector<TapeNote> merged;
    size_t nextBlock = 0;
    for (const TapeNote& note : timeline.notes) {
        // Asked before the loop below moves past those blocks, since afterwards the answer would
        // always be no. A block thus parts the first note at or after it from the note before.
        const bool blockBetween = nextBlock < timeline.blocks.size() && timeline.blocks[nextBlock].sample <= note.sample;
        while (nextBlock < timeline.blocks.size() && timeline.blocks[nextBlock].sample <= note.sample)
            ++nextBlock;
        // A damaged header also parts two stretches, as the last merged note is then of another
        // kind.
        if (note.kind == TapeNote::unreadable && !merged.empty() && merged.back().kind == TapeNote::unreadable
            && !blockBetween) {
            merged.back().endSample = std::max(merged.back().endSample, note.endSample);
            continue;
        }
        merged.push_back(note);
    }
    // Length is judged after merging, so short pieces can add up. At 44100 samples a second the
    // limit is 4410: two stretches of 2000 samples starting 5000 apart are each too short, but
    // joined they span 7000 and stay.
    const auto tooShort = [sampleRate](const TapeNote& note) {
        return note.kind == TapeNote::unreadable
            && note.endSample - note.sample < shortestUnreadableSeconds * sampleRate;
    };
    merged.erase(std::remove_if(merged.begin(), merged.end(), tooShort), merged.end());
    return merged;
}

// The last line for a recording of sound: what it is, how loud its tones
// are and how fast they run, and how many blocks read with both CRCs valid
// of all those whose sync and header were heard.
std::string soundText(const TapeTimeline& timeline)
{
    const SoundFigures& sound = timeline.sound;
    size_t read = 0;
    for (const BlockStart& block : timeline.blocks)
        read += block.dataIntact ? 1 : 0;
    // Blocks with a damaged header appear among the notes, not the blocks, so both are counted:
    // ten blocks, one with damaged data, and two damaged headers give 9 of 12.
    const size_t heard = timeline.blocks.size()
        + static_cast<size_t>(std::count_if(timeline.notes.begin(), timeline.notes.end(),
                                            [](const TapeNote& note) { return note.kind == TapeNote::damagedHeader; }));
    char text[256];
    if (!sound.tonesHeard) {
        std::snprintf(text, sizeof text, "Recording  %s  no steady tone heard  %zu of %zu blocks read",
                      sound.recording.c_str(), read, heard);
        return text;
    }
    const double percent = (sound.speed - 1) * 100;
    char speed[32];
    // Anything smaller would round to 0.0 in the text.
    if (std::fabs(percent) < 0.05)
        std::snprintf(speed, sizeof speed, "at speed");
    else
        std::snprintf(speed, sizeof speed, "%.1f %% %s", std::fabs(percent), percent > 0 ? "fast" : "slow");
    std::snprintf(text, sizeof text, "Recording  %s  level %.1f dB (%.1f to %.1f)  %s  %zu of %zu blocks read",
                  sound.recording.c_str(), sound.levelDb, sound.quietestDb, sound.loudestDb, speed, read, heard);
    return text;
}

CatalogueLine problemLine(const Problem& problem, int sampleRate)
{
    return {CatalogueLine::problem, "  ! " + formatPlayTime(problem.sample, sampleRate) + "  " + problem.text,
            problem.sample, problem.endSample, 0};
}

}  // namespace

std::vector<CatalogueLine> catalogueLines(const TapeTimeline& timeline, int sampleRate)
{
    const std::vector<BlockStart>& blocks = timeline.blocks;
    std::vector<CatalogueLine> lines = {
        {CatalogueLine::heading, "File        Load      Exec      Length  Blocks   Start  Locked", 0, 0, 0}};
    // Problems that lie before a file's line are printed before it.
    std::vector<Problem> notes;
    for (const TapeNote& note : mergedNotes(timeline, sampleRate))
        notes.push_back({note.sample, noteText(note, sampleRate),
                         note.kind == TapeNote::unreadable ? note.endSample : note.sample});
    size_t nextNote = 0;
    // Strictly before: a note right at a file's lead-in is left for that file's own problems.
    const auto notesUntil = [&](int64_t sample) {
        for (; nextNote < notes.size() && notes[nextNote].sample < sample; ++nextNote)
            lines.push_back(problemLine(notes[nextNote], sampleRate));
    };
    // first moves on to end at the bottom of the loop, and end is at least one further, so no file
    // is empty and the walk finishes.
    for (size_t first = 0; first < blocks.size();) {
        size_t end = first + 1;
        while (end < blocks.size() && !startsFile(blocks, end))
            ++end;
        // This can find notes for the first file alone, as each file below takes those up to the
        // next one's lead-in.
        notesUntil(blocks[first].leadInSample);
        lines.push_back({CatalogueLine::file, fileText(blocks, first, end, sampleRate), blocks[first].leadInSample,
                         blocks[first].leadInSample, first});
        std::vector<Problem> problems;
        fileProblems(blocks, first, end, problems);
        const int64_t fileEnd = end < blocks.size() ? blocks[end].leadInSample : INT64_MAX;
        for (; nextNote < notes.size() && notes[nextNote].sample < fileEnd; ++nextNote)
            problems.push_back(notes[nextNote]);
        // Stable, so that among problems at the same sample the file's own come before the notes.
        std::stable_sort(problems.begin(), problems.end(),
                         [](const Problem& a, const Problem& b) { return a.sample < b.sample; });
        for (const Problem& problem : problems)
            lines.push_back(problemLine(problem, sampleRate));
        first = end;
    }
    // Has work to do when the tape held no blocks; otherwise the last file took the rest.
    notesUntil(INT64_MAX);
    const std::string length = timeline.lengthKnown ? formatPlayTime(timeline.totalSamples, sampleRate)
                                                    : "unknown (longer than the survey looks)";
    lines.push_back({CatalogueLine::total, "Tape  " + length + "  " + std::to_string(blocks.size()) + " blocks",
                     timeline.totalSamples, timeline.totalSamples, 0});
    if (timeline.sound.measured)
        lines.push_back({CatalogueLine::total, soundText(timeline), timeline.totalSamples, timeline.totalSamples, 0});
    return lines;
}

std::string tapeCatalogue(const TapeTimeline& timeline, int sampleRate)
{
    std::string text;
    for (const CatalogueLine& line : catalogueLines(timeline, sampleRate))
        text += line.text + "\n";
    return text;
}

// Rounds down: 5600000 samples at 44100 a second are 126.98 seconds, shown as 2:06. The rate must
// not be zero.
std::string formatPlayTime(int64_t samples, int sampleRate)
{
    const int64_t seconds = samples / sampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}
