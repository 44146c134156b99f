#include "core/uef/Turbo.h"

#include <algorithm>
#include <cmath>

#include "core/TapeDeck.h"
#include "core/ToneGenerator.h"

namespace {

// The pieces of a carrier that fit in the longest cut carrier at the base
// frequency in force: bit periods, or in a 0.10 file cycles at twice it.
int64_t mostCarrierPieces(const TapeSettings& settings, TapeTiming timing)
{
    const int32_t step = stepFor(settings.baseFrequency, turboSpeed, stepRule(timing));
    const double bitPeriods = longestCutCarrierSeconds * samplesPerSecond * step / bitPeriodPhase;
    const int piecesPerBitPeriod = timing == TapeTiming::exact ? 2 : 1;
    return static_cast<int64_t>(std::floor(bitPeriods * piecesPerBitPeriod));
}

bool noteBetween(const TapeTimeline& timeline, int64_t from, int64_t to)
{
    return std::any_of(timeline.notes.begin(), timeline.notes.end(),
                       [&](const TapeNote& note) { return note.endSample > from && note.sample < to; });
}

}  // namespace

std::vector<CutCarrier> carriersToCut(const TapeTimeline& timeline, const std::vector<CarrierAt>& carriers,
                                      TapeTiming timing)
{
    std::vector<CutCarrier> cut;
    const std::vector<BlockStart>& blocks = timeline.blocks;
    for (size_t next = 1; next < blocks.size(); ++next) {
        const int64_t from = blocks[next - 1].sample;
        const int64_t to = blocks[next].sample;
        if (startsFile(blocks, next) || noteBetween(timeline, from, to))
            continue;
        // Both are in the order they are heard.
        auto carrier = std::upper_bound(carriers.begin(), carriers.end(), from,
                                        [](int64_t at, const CarrierAt& c) { return at < c.sample; });
        for (; carrier != carriers.end() && carrier->sample < to; ++carrier)
            cut.push_back({carrier->place.chunkOffset, mostCarrierPieces(carrier->place.settings, timing)});
    }
    // Chunks are heard in the order they lie in the file: the cut carriers
    // are in the order of their offsets, as the source looks them up.
    return cut;
}

TurboPlan planTurbo(TapeBitSource& source, int bufferLength)
{
    std::vector<CarrierAt> carriers;
    const TapeTimeline timeline = surveyTapeChunks(source, bufferLength, surveyLimit, &carriers);
    TurboPlan plan = turboWithoutCuts();
    plan.cutCarriers = carriersToCut(timeline, carriers, source.timing);
    return plan;
}

TurboPlan turboWithoutCuts()
{
    TurboPlan plan;
    plan.speed = turboSpeed;
    return plan;
}

int64_t piecesKeepingSeconds(const TapeBitSource& source, int64_t pieces)
{
    return source.speed == 1 ? pieces : std::llround(static_cast<double>(pieces) * source.speed);
}

int64_t carrierCut(const TapeBitSource& source)
{
    if (source.cutCarriers == nullptr)
        return -1;
    const uint64_t offset = source.place.chunkOffset;
    const auto cut = std::lower_bound(source.cutCarriers->begin(), source.cutCarriers->end(), offset,
                                      [](const CutCarrier& c, uint64_t at) { return c.chunkOffset < at; });
    return cut != source.cutCarriers->end() && cut->chunkOffset == offset ? cut->mostPieces : -1;
}

void cutCarrierParts(int64_t most, int64_t& leading, int64_t& trailing)
{
    if (most < 0)
        return;
    leading = std::min(leading, most);
    trailing = std::min(trailing, most - leading);
}
