#ifndef TONECAST_CORE_CSW_SPEEDBOUNDARY_H
#define TONECAST_CORE_CSW_SPEEDBOUNDARY_H

// The boundary between the short pulses (half cycles of 2400 Hz) and the
// long ones (of 1200 Hz) of a cassette that runs off its speed: halfway
// between the two as heard lately.  Only a pulse near its tone's own length
// counts, and neither average strays more than a fifth either way from it,
// so that crackle, and pulses at a loader's own speeds, cannot drag the
// boundary away from the tones.
class SpeedBoundary {
public:
    // For pulses counted in `pulsesPerSecond` a second.
    explicit SpeedBoundary(double pulsesPerSecond)
        : shortTone(pulsesPerSecond / 4800),
          longTone(pulsesPerSecond / 2400),
          shortAverage(shortTone),
          longAverage(longTone)
    {
    }

    // Whether a pulse of `length` is short; it counts toward the boundary.
    bool isShort(double length)
    {
        const bool isShort = length < (shortAverage + longAverage) / 2;
        const double tone = isShort ? shortTone : longTone;
        if (length > tone * nearest && length < tone / nearest) {
            double& average = isShort ? shortAverage : longAverage;
            average += (length - average) / averaged;
            average = average < tone * furthest ? tone * furthest : average > tone / furthest ? tone / furthest : average;
        }
        return isShort;
    }

    // A bit period at the speed heard lately: four short pulses, or two
    // long ones.
    double bitPeriod() const { return 2 * shortAverage + longAverage; }

private:
    // Over the last 32 or so of each kind.
    static constexpr double averaged = 32;
    static constexpr double nearest = 0.6;
    static constexpr double furthest = 0.8;
    double shortTone;
    double longTone;
    double shortAverage;
    double longAverage;
};

#endif
