// Plays the core's 8-bit buffers on the audio thread, sample for sample: the
// context runs at the tape's 44,100 Hz, so nothing is resampled here, and a
// sample v becomes (v - 128) / 128 only as it is written out.
'use strict';

const silence = (127 - 128) / 128;
// The first samples after each wind, kept for the page's own checks: as
// many as ten seconds of them.
const keptAfterWind = 441000;
// How often the play head is reported: about 40 times a second.
const reportEvery = 1024;

class TapePlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.current = null;
    this.offset = 0;
    this.generation = -1;
    this.playing = false;
    this.ended = false;
    this.position = 0;
    this.source = null;
    this.sinceReport = 0;
    // What the page's checks read: each buffer's arrival and first sample by
    // the context's clock, samples asked for while no buffer was there, and
    // the samples played since the last wind.
    this.timings = [];
    this.late = 0;
    this.kept = new Uint8Array(keptAfterWind);
    this.keptLength = 0;
    this.keptFrom = 0;
    this.port.onmessage = (event) => this.fromPage(event.data);
  }

  fromPage(message) {
    if (message.source) {
      this.source = message.source;
      this.source.onmessage = (event) => this.arrived(event.data);
    } else if (message.play !== undefined) {
      this.playing = message.play;
      this.report();
    } else if (message.report) {
      this.port.postMessage({
        report: {
          timings: this.timings,
          late: this.late,
          kept: this.kept.slice(0, this.keptLength),
          keptFrom: this.keptFrom,
          generation: this.generation,
        },
      });
    }
  }

  arrived(buffer) {
    buffer.arrivedAt = currentFrame;
    if (buffer.generation > this.generation) {
      // A wind: what was queued belongs to the old place.
      this.generation = buffer.generation;
      this.queue = [];
      this.current = null;
      this.ended = false;
      this.position = buffer.start;
      this.keptFrom = buffer.start;
      this.keptLength = 0;
      this.timings = [];
      this.report();
    }
    if (buffer.generation === this.generation) this.queue.push(buffer);
  }

  report() {
    this.sinceReport = 0;
    this.port.postMessage({ position: this.position, generation: this.generation, ended: this.ended,
                            playing: this.playing, late: this.late });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length) {
      if (!this.playing || this.ended) {
        out.fill(silence, i);
        break;
      }
      if (this.current === null) {
        if (this.queue.length === 0) {
          // Only once this place has begun to play: before its first buffer
          // there is nothing to be late.
          if (this.timings.length > 0) ++this.late;
          out.fill(silence, i);
          break;
        }
        this.current = this.queue.shift();
        this.offset = 0;
        this.timings.push({ start: this.current.start, arrivedAt: this.current.arrivedAt,
                            playedAt: currentFrame + i });
      }
      const samples = this.current.buffer;
      const n = Math.min(out.length - i, samples.length - this.offset);
      for (let k = 0; k < n; ++k) out[i + k] = (samples[this.offset + k] - 128) / 128;
      const keep = Math.min(n, this.kept.length - this.keptLength);
      this.kept.set(samples.subarray(this.offset, this.offset + keep), this.keptLength);
      this.keptLength += keep;
      this.offset += n;
      this.position += n;
      i += n;
      if (this.offset === samples.length) {
        this.ended = this.current.last;
        this.source.postMessage({ used: this.current.generation });
        this.current = null;
        if (this.ended) this.report();
      }
    }
    this.sinceReport += out.length;
    if (this.sinceReport >= reportEvery) this.report();
    return true;
  }
}

registerProcessor('tape-player', TapePlayer);
