// Plays the core's 8-bit buffers on the audio thread, sample for sample: the
// page runs the context at the rate the core plays, or not at all, so
// nothing is resampled here, and a sample v becomes (v - 128) / 128 only as
// it is written out.
'use strict';

// How often the play head is reported: about 40 times a second.
const reportEvery = 1024;
// Under test, the first samples after each wind are kept for the page's
// checks: as many as ten seconds of them.
const keptAfterWind = 10 * sampleRate;

// Every message the player is sent, by its type: from the page, and from
// the core's worker through the port the page hands over.
const handlers = {
  source(player, { port }) {
    player.source = port;
    port.onmessage = (event) => player.receive(event);
  },
  // What a paused deck plays, as the core's session has it for the signal
  // as it is set: 127, or 128 turned over.
  silence(player, { sample }) {
    player.silence = (sample - 128) / 128;
  },
  play(player, { playing }) {
    player.playing = playing;
    player.report();
  },
  record(player) {
    const record = player.record;
    if (record === null) return;
    player.port.postMessage({ type: 'record', timings: record.timings, late: record.late,
                              kept: record.kept.slice(0, record.keptLength), keptFrom: record.keptFrom,
                              generation: player.generation });
  },
  buffer(player, buffer) {
    buffer.arrivedAt = currentFrame;
    if (buffer.generation > player.generation) {
      // A wind: what was queued belongs to the old place.
      player.generation = buffer.generation;
      player.queue = [];
      player.current = null;
      player.ended = false;
      player.position = buffer.start;
      if (player.record !== null) {
        player.record.keptFrom = buffer.start;
        player.record.keptLength = 0;
        player.record.timings = [];
      }
      player.report();
    }
    if (buffer.generation === player.generation) player.queue.push(buffer);
  },
};

class TapePlayer extends AudioWorkletProcessor {
  // The page asks for the record its tests read by `testing` in the
  // processor's options; without it none is kept.
  constructor(options) {
    super();
    this.queue = [];
    this.current = null;
    this.offset = 0;
    this.generation = -1;
    this.playing = false;
    this.silence = (127 - 128) / 128;
    this.ended = false;
    this.position = 0;
    this.source = null;
    this.sinceReport = 0;
    // The record: each buffer's arrival and first sample by the context's
    // clock, the times samples were asked for while no buffer was there
    // (once a place had begun to play), and the samples played since the
    // last wind.
    this.record = options.processorOptions && options.processorOptions.testing
      ? { timings: [], late: 0, kept: new Uint8Array(keptAfterWind), keptLength: 0, keptFrom: 0 }
      : null;
    this.port.onmessage = (event) => this.receive(event);
  }

  receive(event) {
    const handler = handlers[event.data.type];
    if (handler) handler(this, event.data);
  }

  report() {
    this.sinceReport = 0;
    this.port.postMessage({ type: 'position', position: this.position, generation: this.generation, ended: this.ended });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const record = this.record;
    let i = 0;
    while (i < out.length) {
      if (!this.playing || this.ended) {
        out.fill(this.silence, i);
        break;
      }
      if (this.current === null) {
        if (this.queue.length === 0) {
          if (record !== null && record.timings.length > 0) ++record.late;
          out.fill(this.silence, i);
          break;
        }
        this.current = this.queue.shift();
        this.offset = 0;
        if (record !== null)
          record.timings.push({ start: this.current.start, arrivedAt: this.current.arrivedAt, playedAt: currentFrame + i });
      }
      const samples = this.current.samples;
      const n = Math.min(out.length - i, samples.length - this.offset);
      for (let k = 0; k < n; ++k) out[i + k] = (samples[this.offset + k] - 128) / 128;
      if (record !== null) {
        const keep = Math.min(n, record.kept.length - record.keptLength);
        record.kept.set(samples.subarray(this.offset, this.offset + keep), record.keptLength);
        record.keptLength += keep;
      }
      this.offset += n;
      this.position += n;
      i += n;
      if (this.offset === samples.length) {
        this.ended = this.current.last;
        this.source.postMessage({ type: 'used', generation: this.current.generation });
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
