// Checks that a recording of the sound card holds exactly the samples file
// mode wrote: all of them, once, in order, with only silence around them.
//
// Measured through the library's mixer and the sound server's 8-bit capture:
// a played sample s is heard as 128 + floor((s - 128) * 255 / 512) (0 -> 64,
// 127 -> 127, 255 -> 191), as from the stream's volume of 255 and the
// mixer's half level per voice.  Two played values can share one heard value,
// so the comparison is made on heard values.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const char* path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint8_t heard(uint8_t played)
{
    const int scaled = (played - 128) * 255;
    const int floorHalf = scaled >= 0 ? scaled / 512 : -((-scaled + 511) / 512);
    return static_cast<uint8_t>(128 + floorHalf);
}

bool isSilence(uint8_t sample)
{
    return sample == heard(127) || sample == 128;
}

// Length of the match of the whole reference at `offset`.
size_t matchLength(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& recording, size_t offset)
{
    size_t i = 0;
    while (i < expected.size() && offset + i < recording.size() && recording[offset + i] == expected[i])
        ++i;
    return i;
}

size_t countNotSilent(const std::vector<uint8_t>& recording, size_t from, size_t to)
{
    size_t count = 0;
    for (size_t i = from; i < to; ++i)
        count += isSilence(recording[i]) ? 0 : 1;
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare-recording PLAYED.raw RECORDED.raw\n");
        return 2;
    }
    bool playedOk = false;
    bool recordedOk = false;
    const std::vector<uint8_t> played = readFile(argv[1], playedOk);
    const std::vector<uint8_t> recording = readFile(argv[2], recordedOk);
    if (!playedOk || !recordedOk || played.empty()) {
        std::fprintf(stderr, "compare-recording: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    std::vector<uint8_t> expected(played.size());
    for (size_t i = 0; i < played.size(); ++i)
        expected[i] = heard(played[i]);

    size_t bestOffset = 0;
    size_t bestLength = 0;
    for (size_t offset = 0; offset < recording.size(); ++offset) {
        const size_t length = matchLength(expected, recording, offset);
        if (length > bestLength) {
            bestLength = length;
            bestOffset = offset;
        }
        if (length == expected.size())
            break;
    }
    if (bestLength < expected.size()) {
        std::printf("FAIL: the recording matches only %zu of %zu samples (from offset %zu); "
                    "the first difference is at sample %zu\n",
                    bestLength, expected.size(), bestOffset, bestLength);
        return 1;
    }
    const size_t end = bestOffset + expected.size();
    const size_t before = countNotSilent(recording, 0, bestOffset);
    const size_t after = countNotSilent(recording, end, recording.size());
    std::printf("all %zu samples heard in order from recorded sample %zu; "
                "%zu recorded samples after them, %zu sounding before, %zu sounding after\n",
                expected.size(), bestOffset, recording.size() - end, before, after);
    return before == 0 && after == 0 ? 0 : 1;
}
