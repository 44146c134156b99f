// Every input the fuzzer kept (tests/corpus) goes once more through the
// fuzzer's own checks.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeFixture.h"
#include "fuzz/TapeInputCheck.h"

namespace {

TEST(CorpusReplay, EveryKeptInputPassesTheFuzzerChecks)
{
    const std::filesystem::path corpus = std::filesystem::path(SOURCE_DIR) / "tests" / "corpus";
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = readBytes(entry.path().string());
        EXPECT_EQ(checkTapeInput(bytes.data(), bytes.size()), "");
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
