// A cassette and a sound card between a tape's audio and a recording of it:
// what a real cassette, played on a deck into a computer, does to the sound.
// The input is any sound file (tonecast's own WAV, say); the output a WAV or
// FLAC recording of it, as a sound card would capture it:
//
//   cassette-model [OPTION VALUE]... IN OUT
//
//   --speed PERCENT     the deck runs this much fast (negative: slow); 0
//   --wow PERCENT       slow speed wander, peak, at 0.7 Hz; 0
//   --flutter PERCENT   fast speed wander, peak, at 9 Hz; 0
//   --low HZ            the tape's lowest frequency (2nd order); 100
//   --high HZ           the tape's highest frequency (2nd order); 6000
//   --coupling HZ       the sound card's AC coupling (1st order); 20
//   --hum DB            50 Hz mains hum (and its third harmonic 10 dB
//                       below), against the signal; -30 (0 for none)
//   --hum-frequency HZ  50
//   --snr DB            white noise over the whole band, the signal's power
//                       against the noise's at the output; none
//   --drift DB          the level wanders this many dB from peak to trough,
//                       over --drift-period seconds (20); 0
//   --invert 1          the signal upside down; 0
//   --level DB          the peak of the signal against full scale; -6
//   --rate HZ           the sound card's rate; 44100
//   --bits N            8, 16 or 24 (PCM), or 32 (float); 16
//   --channels N        1 or 2: a stereo card puts the signal on --signal-channel
//                       (left or right) and 20 dB weaker on the other; 1
//   --signal-channel C  left
//   --flac 1            writes FLAC (8, 16 or 24 bits) instead of WAV; 0
//   --seed N            the noise's seed; 1
//
// The signal's power is that of a full-level tone at the input's peak: the
// noise is set from it, so that a quiet recording is no easier.  Every
// stage is the same from run to run for the same options.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sndfile.h>

namespace {

struct Options {
    double speed = 0;
    double wow = 0;
    double flutter = 0;
    double low = 100;
    double high = 6000;
    double coupling = 20;
    double hum = -30;
    double humFrequency = 50;
    bool noise = false;
    double snr = 0;
    double drift = 0;
    double driftPeriod = 20;
    bool invert = false;
    double level = -6;
    int rate = 44100;
    int bits = 16;
    int channels = 1;
    bool signalRight = false;
    bool flac = false;
    unsigned seed = 1;
};

const double pi = 3.14159265358979323846;
const double wowHz = 0.7;
const double flutterHz = 9;

// A second-order section (the audio cookbook's), direct form I.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad butterworth(double frequency, double rate, bool highPass)
{
    const double w = 2 * pi * frequency / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    Biquad f;
    if (highPass) {
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
    } else {
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
    }
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

// First-order high pass: a capacitor in series.
struct Coupling {
    double k = 1;
    double x1 = 0;
    double y1 = 0;
    double operator()(double x)
    {
        const double y = k * (y1 + x - x1);
        x1 = x;
        y1 = y;
        return y;
    }
};

// The input, mono, read a block at a time through the tape's band and, for
// a sound card slower than the input, its anti-aliasing filter; samples are
// asked for in increasing order, with a few before the last asked kept for
// interpolation.
class Input {
public:
    Input(SNDFILE* file, int channels, const std::vector<Biquad>& band)
        : sound(file), channelCount(channels), filters(band)
    {
    }

    // The sample at `index`, 0 beyond the end.
    double at(int64_t index)
    {
        while (index >= first + static_cast<int64_t>(samples.size()) && !ended)
            readMore();
        if (index < first || index >= first + static_cast<int64_t>(samples.size()))
            return 0;
        return samples[static_cast<size_t>(index - first)];
    }
    bool past(int64_t index) const { return ended && index >= first + static_cast<int64_t>(samples.size()); }
    // Drops what lies before `index`.
    void keepFrom(int64_t index)
    {
        if (index - first > 1 << 16) {
            samples.erase(samples.begin(), samples.begin() + (index - first));
            first = index;
        }
    }

private:
    SNDFILE* sound;
    int channelCount;
    std::vector<Biquad> filters;
    std::vector<double> samples;
    int64_t first = 0;
    bool ended = false;

    void readMore()
    {
        std::vector<double> frames(4096 * static_cast<size_t>(channelCount));
        const sf_count_t got = sf_readf_double(sound, frames.data(), 4096);
        if (got <= 0) {
            ended = true;
            return;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            double x = frames[static_cast<size_t>(i * channelCount)];
            for (Biquad& filter : filters)
                x = filter(x);
            samples.push_back(x);
        }
    }
};

// Catmull-Rom between samples: the tape band that follows takes away what
// little it adds above the tones.
double interpolate(Input& input, double position)
{
    const auto i = static_cast<int64_t>(std::floor(position));
    const double t = position - static_cast<double>(i);
    const double p0 = input.at(i - 1), p1 = input.at(i), p2 = input.at(i + 1), p3 = input.at(i + 2);
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

double peakOf(const char* path)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr)
        return 0;
    std::vector<double> frames(4096 * static_cast<size_t>(info.channels));
    double peak = 0;
    sf_count_t got;
    while ((got = sf_readf_double(file, frames.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i)
            peak = std::fmax(peak, std::fabs(frames[static_cast<size_t>(i * info.channels)]));
    }
    sf_close(file);
    return peak;
}

bool readOptions(int argc, char** argv, Options& options, const char*& in, const char*& out)
{
    std::map<std::string, double*> numbers = {
        {"--speed", &options.speed}, {"--wow", &options.wow}, {"--flutter", &options.flutter},
        {"--low", &options.low}, {"--high", &options.high}, {"--coupling", &options.coupling},
        {"--hum", &options.hum}, {"--hum-frequency", &options.humFrequency}, {"--snr", &options.snr},
        {"--drift", &options.drift}, {"--drift-period", &options.driftPeriod}, {"--level", &options.level},
    };
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (numbers.count(name) != 0) {
            *numbers[name] = std::atof(value);
            options.noise = options.noise || name == "--snr";
        } else if (name == "--invert") {
            options.invert = std::atoi(value) != 0;
        } else if (name == "--rate") {
            options.rate = std::atoi(value);
        } else if (name == "--bits") {
            options.bits = std::atoi(value);
        } else if (name == "--channels") {
            options.channels = std::atoi(value);
        } else if (name == "--signal-channel") {
            options.signalRight = std::strcmp(value, "right") == 0;
        } else if (name == "--flac") {
            options.flac = std::atoi(value) != 0;
        } else if (name == "--seed") {
            options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else {
            return false;
        }
    }
    if (i + 2 != argc || options.rate < 1000 || (options.channels != 1 && options.channels != 2))
        return false;
    in = argv[i];
    out = argv[i + 1];
    return true;
}

int outputFormat(const Options& options)
{
    const int container = options.flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    switch (options.bits) {
    case 8:
        return container | (options.flac ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8);
    case 24:
        return container | SF_FORMAT_PCM_24;
    case 32:
        return options.flac ? 0 : container | SF_FORMAT_FLOAT;
    default:
        return container | SF_FORMAT_PCM_16;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const char* inPath = nullptr;
    const char* outPath = nullptr;
    if (!readOptions(argc, argv, options, inPath, outPath)) {
        std::fprintf(stderr, "usage: cassette-model [OPTION VALUE]... IN OUT (see tests/CassetteModel.cpp)\n");
        return 2;
    }
    const double inputPeak = peakOf(inPath);
    SF_INFO inInfo = {};
    SNDFILE* inFile = sf_open(inPath, SFM_READ, &inInfo);
    if (inFile == nullptr || inputPeak <= 0) {
        std::fprintf(stderr, "cassette-model: %s: %s\n", inPath, inFile == nullptr ? sf_strerror(nullptr) : "silent");
        return 1;
    }
    SF_INFO outInfo = {};
    outInfo.samplerate = options.rate;
    outInfo.channels = options.channels;
    outInfo.format = outputFormat(options);
    SNDFILE* outFile = outInfo.format == 0 ? nullptr : sf_open(outPath, SFM_WRITE, &outInfo);
    if (outFile == nullptr) {
        std::fprintf(stderr, "cassette-model: %s: %s\n", outPath, sf_strerror(nullptr));
        return 1;
    }
    sf_command(outFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The signal's own peak goes to --level; a tone at it has the power the
    // noise is set against.
    const double scale = std::pow(10, options.level / 20) / inputPeak;
    const double signalRms = std::pow(10, options.level / 20) / std::sqrt(2.0);
    const double noiseRms = options.noise ? signalRms / std::pow(10, options.snr / 20) : 0;
    const double humPeak = options.hum < 0 ? signalRms * std::sqrt(2.0) * std::pow(10, options.hum / 20) : 0;

    const double rate = options.rate;
    const double inputRate = inInfo.samplerate;
    std::vector<Biquad> band = {butterworth(options.low, inputRate, true),
                                butterworth(std::fmin(options.high, 0.45 * inputRate), inputRate, false)};
    if (0.45 * rate < options.high) {
        band.push_back(butterworth(0.45 * rate, inputRate, false));
        band.push_back(butterworth(0.45 * rate, inputRate, false));
    }
    Coupling coupling;
    coupling.k = 1 / (1 + 2 * pi * options.coupling / rate);
    std::mt19937_64 random(options.seed);
    std::normal_distribution<double> gaussian(0, 1);
    Input input(inFile, inInfo.channels, band);

    // Where the tape is, in input samples, for each output sample: the
    // speed integrated over time.
    double position = 0;
    std::vector<float> frames;
    const size_t block = 4096;
    for (int64_t n = 0;; ++n) {
        const double t = static_cast<double>(n) / rate;
        if (input.past(static_cast<int64_t>(position) - 2))
            break;
        const double speed = (1 + options.speed / 100) * (1 + options.wow / 100 * std::sin(2 * pi * wowHz * t))
            * (1 + options.flutter / 100 * std::sin(2 * pi * flutterHz * t + 1));
        double x = interpolate(input, position) * scale;
        input.keepFrom(static_cast<int64_t>(position) - 4);
        position += speed * inputRate / rate;
        x *= std::pow(10, options.drift / 40 * std::sin(2 * pi * t / options.driftPeriod));
        if (options.invert)
            x = -x;
        x = coupling(x);
        x += humPeak * (std::sin(2 * pi * options.humFrequency * t) + 0.316 * std::sin(6 * pi * options.humFrequency * t));
        x += noiseRms * gaussian(random);
        x = std::fmax(-1.0, std::fmin(1.0, x));
        if (options.channels == 1) {
            frames.push_back(static_cast<float>(x));
        } else {
            const double other = x * 0.1;
            frames.push_back(static_cast<float>(options.signalRight ? other : x));
            frames.push_back(static_cast<float>(options.signalRight ? x : other));
        }
        if (frames.size() >= block * static_cast<size_t>(options.channels)) {
            sf_writef_float(outFile, frames.data(), static_cast<sf_count_t>(frames.size()) / options.channels);
            frames.clear();
        }
    }
    sf_writef_float(outFile, frames.data(), static_cast<sf_count_t>(frames.size()) / options.channels);
    sf_close(inFile);
    return sf_close(outFile) == 0 ? 0 : 1;
}
