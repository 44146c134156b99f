// Inflater through the browser: the one place that knows how the page's
// worker inflates ahead.
#include "web/BrowserInflate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

struct InflatedStream {
    Inflater::Wrapper wrapper;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    InflateOutcome outcome;
    size_t used;
};

std::vector<InflatedStream> inflated;
WantedInflate wanted;

const InflatedStream* servedFor(Inflater::Wrapper wrapper, const uint8_t* input, size_t inputLeft)
{
    for (const InflatedStream& stream : inflated) {
        const size_t compared = std::min(inputLeft, stream.input.size());
        if (stream.wrapper == wrapper && compared > 0 && std::memcmp(stream.input.data(), input, compared) == 0)
            return &stream;
    }
    return nullptr;
}

}  // namespace

struct Inflater::State {
    Wrapper wrapper = Wrapper::gzip;
    // The stream being served, once its first input named it; taken in to
    // `wanted` when none did.
    const InflatedStream* served = nullptr;
    bool takingIn = false;
    size_t used = 0;
    size_t producedSoFar = 0;
};

Inflater::Inflater() = default;

Inflater::~Inflater()
{
    end();
}

bool Inflater::start(Wrapper wrapper)
{
    if (!state)
        state.reset(new (std::nothrow) State);
    if (!state)
        return false;
    *state = State();
    state->wrapper = wrapper;
    return true;
}

Inflater::Status Inflater::inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft)
{
    if (!state)
        return Status::failed;
    State& s = *state;
    if (s.served == nullptr && !s.takingIn && inputLeft > 0) {
        s.served = servedFor(s.wrapper, input, inputLeft);
        if (s.served == nullptr) {
            s.takingIn = true;
            wanted.wrapper = s.wrapper;
            wanted.input.clear();
        }
    }
    if (s.takingIn) {
        wanted.input.insert(wanted.input.end(), input, input + inputLeft);
        input += inputLeft;
        inputLeft = 0;
        return Status::going;
    }
    if (s.served == nullptr)
        return Status::going;
    const InflatedStream& stream = *s.served;
    const size_t given = std::min(outputLeft, stream.output.size() - s.producedSoFar);
    std::memcpy(output, stream.output.data() + s.producedSoFar, given);
    output += given;
    outputLeft -= given;
    s.producedSoFar += given;
    // The input is the stream's own, already inflated: it is only counted,
    // in step with the output, as a real inflater takes it.  Its last byte
    // goes with the last of the output, so the reader keeps handing input
    // over while any output is left.
    const size_t outputSize = stream.output.size();
    const size_t usedByNow = s.producedSoFar == outputSize
        ? stream.used
        : std::min(stream.used - 1, static_cast<size_t>(static_cast<double>(stream.used) * s.producedSoFar / outputSize));
    const size_t taken = std::min(inputLeft, usedByNow - std::min(usedByNow, s.used));
    input += taken;
    inputLeft -= taken;
    s.used += taken;
    if (s.producedSoFar < stream.output.size() || s.used < stream.used)
        return Status::going;
    switch (stream.outcome) {
    case InflateOutcome::ended:
        return Status::ended;
    case InflateOutcome::failed:
        return Status::failed;
    default:
        return Status::going;
    }
}

void Inflater::end()
{
    state.reset();
}

const WantedInflate& inflateWanted()
{
    return wanted;
}

void inflatedFor(std::vector<uint8_t> output, InflateOutcome outcome, size_t used)
{
    const size_t inputUsed = outcome == InflateOutcome::ended ? std::min(used, wanted.input.size()) : wanted.input.size();
    inflated.push_back({wanted.wrapper, std::move(wanted.input), std::move(output), outcome, inputUsed});
    wanted.input.clear();
}

void forgetInflatedStreams()
{
    inflated.clear();
    wanted.input.clear();
}
