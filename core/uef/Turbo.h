#ifndef TONECAST_CORE_UEF_TURBO_H
#define TONECAST_CORE_UEF_TURBO_H

#include <cstdint>
#include <vector>

#include "core/TapeTimeline.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefSurvey.h"

// Turbo loads a UEF tape sooner and keeps what loaders need: every bit
// period and cycle 1/1.05 as long, and the carriers between the blocks of
// one file at most 0.45 s.  Everything a loader may spend with the cassette
// motor off keeps its seconds: the lead-in before a file, what lies between
// files, every gap, and the carriers around data in no block.
constexpr double turboSpeed = 1.05;
constexpr double longestCutCarrierSeconds = 0.45;

struct TurboPlan {
    // 1 plays the tape as it is.
    double speed = 1;
    std::vector<CutCarrier> cutCarriers;
};

// The carriers to cut, from a survey of the tape played without turbo: those
// after a block that is not its file's last and before that file's next
// block, with no damaged header nor data in no block between them.
std::vector<CutCarrier> carriersToCut(const TapeTimeline& timeline, const std::vector<CarrierAt>& carriers,
                                      TapeTiming timing);

// Surveys a primed tape played without turbo, and plans turbo for it.
TurboPlan planTurbo(TapeBitSource& source, int bufferLength);

// Turbo for a tape that cannot be surveyed first: only the faster pieces.
TurboPlan turboWithoutCuts();

// The plan as the source plays it, chunk by chunk.  Under turbo every piece
// is shorter: a carrier or gap of `pieces` takes as many more of them as
// keeps its seconds.
int64_t piecesKeepingSeconds(const TapeBitSource& source, int64_t pieces);

// The most pieces turbo leaves the carrier chunk being acted on, or -1 when
// it is not cut.
int64_t carrierCut(const TapeBitSource& source);

// A carrier in two parts around a dummy byte, cut as a whole to `most`
// pieces (when not -1): the leading part first.
void cutCarrierParts(int64_t most, int64_t& leading, int64_t& trailing);

#endif
