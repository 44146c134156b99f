// The core's worker: opens tapes (zip archives through fflate, gzip and zlib
// streams through the browser's DecompressionStream), surveys them, and
// fills the buffers the player's AudioWorklet plays, or a WAV file to save.
// Everything slow happens here, off the page's thread.
'use strict';
importScripts('tonecast-core.js', 'fflate.js');

// As the console program: a tape from an archive may unpack to this much.
const maxArchivedTapeSize = 64 * 1024 * 1024;
// A stream inflated ahead is held whole in memory: a recording of some
// hours at most.
const maxInflatedSize = 256 * 1024 * 1024;
// Buffers sent to the player ahead of the one it plays: two seconds.
const buffersAhead = 4;

let core = null;
const coreReady = createTonecastCore().then((module) => {
  core = module;
  say({ ready: true });
});

let player = null;          // the AudioWorklet's port
let generation = 0;         // counts the winds: buffers carry the one they follow
let inFlight = 0;
let atSample = 0;           // where the next buffer starts
let tapeEnded = false;
let tapeOpen = false;
let archive = null;         // an archive whose tape is still to be chosen

function say(message, transfer) {
  self.postMessage(message, transfer || []);
}

function startsWith(bytes, text) {
  if (bytes.length < text.length) return false;
  for (let i = 0; i < text.length; ++i)
    if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

// As the console's archive reader knows them.
const uefMagic = 'UEF File!\0';
const cswSignature = 'Compressed Square Wave\x1a';
const isTapeStart = (bytes) => startsWith(bytes, uefMagic) || startsWith(bytes, cswSignature);
const isZipStart = (bytes) => startsWith(bytes, 'PK\x03\x04') || startsWith(bytes, 'PK\x05\x06');
const isGzipStart = (bytes) => startsWith(bytes, '\x1f\x8b');

// Inflates a whole stream with the browser's own inflater: what came out,
// and how the stream ended.  A stream that ends before its input does is
// found by its trailer, which follows the last byte it inflates to.
async function inflateWhole(input, wrapper) {
  const format = wrapper === 0 ? 'gzip' : 'deflate';
  const stream = new Blob([input]).stream().pipeThrough(new DecompressionStream(format));
  const reader = stream.getReader();
  const pieces = [];
  let size = 0;
  let error = null;
  for (;;) {
    let result;
    try {
      result = await reader.read();
    } catch (e) {
      error = e;
      break;
    }
    if (result.done) break;
    size += result.value.length;
    if (size > maxInflatedSize) {
      reader.cancel();
      return { tooLarge: true };
    }
    pieces.push(result.value);
  }
  const output = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    output.set(piece, at);
    at += piece.length;
  }
  if (error === null) return { output, outcome: 0, used: input.length };
  const end = trailerEnd(input, output, wrapper);
  if (end > 0) return { output, outcome: 0, used: end };
  return { output, outcome: /truncat|unexpected end/i.test(String(error.message)) ? 1 : 2, used: input.length };
}

let crcTable = null;
function crc32(bytes) {
  if (crcTable === null) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function adler32(bytes) {
  let a = 1, b = 0;
  for (let i = 0; i < bytes.length; ++i) {
    a = (a + bytes[i]) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// Where the stream's trailer ends in the input: gzip's CRC-32 and length,
// little-endian, or zlib's Adler-32, big-endian; 0 when it is not there.
function trailerEnd(input, output, wrapper) {
  const trailer = wrapper === 0
    ? [crc32(output), output.length >>> 0].flatMap((v) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, v >>> 24])
    : ((v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255])(adler32(output));
  search: for (let at = 2; at + trailer.length <= input.length; ++at) {
    for (let i = 0; i < trailer.length; ++i)
      if (input[at + i] !== trailer[i]) continue search;
    return at + trailer.length;
  }
  return 0;
}

function copyIn(bytes) {
  const at = core._tc_tapeBuffer(bytes.length);
  core.HEAPU8.set(bytes, at);
}

// Runs a step of the core (open or survey) until no stream is left to
// inflate first; false when one inflates to more than the page holds.
async function withStreamsInflated(step) {
  for (;;) {
    const result = step();
    if (!result.needsInflating) return result;
    const wrapper = core._tc_inflateWrapper();
    const input = core.HEAPU8.slice(core._tc_inflateInput(), core._tc_inflateInput() + core._tc_inflateInputSize());
    const inflated = await inflateWhole(input, wrapper);
    if (inflated.tooLarge) return { tooLarge: true };
    const at = core._tc_allocate(inflated.output.length);
    core.HEAPU8.set(inflated.output, at);
    core._tc_inflated(at, inflated.output.length, inflated.outcome, inflated.used);
    core._tc_free(at);
  }
}

function openStep(turbo) {
  const result = core._tc_open(turbo ? 1 : 0);
  return { needsInflating: result === 2, refused: result === 1 };
}

function surveyStep() {
  const text = core.UTF8ToString(core._tc_survey());
  return { needsInflating: text === '', survey: text === '' ? null : JSON.parse(text) };
}

// Opens a tape that is no archive, under turbo or not: refused with the
// console's reason, or surveyed as it plays and ready at its start.
async function openTape(name, bytes, turbo, shownAs) {
  copyIn(bytes);
  const tooLarge = `inflates to more than the ${maxInflatedSize >> 20} MiB this page holds in memory`;
  const opening = await withStreamsInflated(() => openStep(turbo));
  if (opening.tooLarge) return { refused: tooLarge };
  if (opening.refused) return { refused: core.UTF8ToString(core._tc_refusal()) };
  const surveying = await withStreamsInflated(surveyStep);
  if (surveying.tooLarge) return { refused: tooLarge };
  // The survey may have inflated what the open had not reached: the tape is
  // opened again on the streams it has now.
  await withStreamsInflated(() => openStep(turbo));
  return { survey: surveying.survey, name: shownAs || name };
}

// Member names as the console shows them: control characters as '?'.
const printable = (name) => name.replace(/[\x00-\x1f\x7f]/g, '?');
const isFolder = (name) => name.endsWith('/');

// The first bytes of a gzip member's data, as many as a signature needs.
async function gzipHead(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
  const head = new Uint8Array(cswSignature.length);
  let have = 0;
  try {
    while (have < head.length) {
      const { done, value } = await reader.read();
      if (done) break;
      const n = Math.min(value.length, head.length - have);
      head.set(value.subarray(0, n), have);
      have += n;
    }
  } catch (e) {
    // What came before the damage still tells what it is.
  }
  reader.cancel().catch(() => {});
  return head.subarray(0, have);
}

// The members of an archive as the console's archive reader sorts them:
// tapes, and notes on those that could not be looked into.  Each member is
// unpacked on its own, so that a damaged one is only noted.
async function examineArchive(archiveName, bytes) {
  const listed = [];
  try {
    fflate.unzipSync(bytes, { filter: (member) => { listed.push(member); return false; } });
  } catch (e) {
    return { refused: `not a readable zip archive (${e.message})` };
  }
  const tapes = [];
  let notes = '';
  for (const member of listed) {
    if (isFolder(member.name)) continue;
    const shown = `\n  ${archiveName}/${printable(member.name)}`;
    if (member.originalSize > maxArchivedTapeSize) {
      notes += `${shown}: unpacks to ${member.originalSize} bytes, more than the ${maxArchivedTapeSize >> 20} MiB `
        + 'a tape from an archive may hold';
      continue;
    }
    let data;
    try {
      data = fflate.unzipSync(bytes, { filter: (other) => other.name === member.name })[member.name];
    } catch (e) {
      notes += `${shown}: cannot be unpacked (${e.message})`;
      continue;
    }
    if (isZipStart(data)) {
      notes += `${shown}: a zip archive itself (archives inside archives are not opened)`;
    } else if (isTapeStart(isGzipStart(data) ? await gzipHead(data) : data)) {
      tapes.push({ name: member.name, data });
    }
  }
  return { tapes, notes };
}

function tapeNameIn(memberName) {
  return memberName.split('/').pop();
}

async function openArchive(archiveName, bytes, turbo) {
  const found = await examineArchive(archiveName, bytes);
  if (found.refused) return found;
  if (found.tapes.length === 0)
    return { refused: 'holds no tape' + (found.notes === '' ? '' : ':' + found.notes) };
  if (found.tapes.length > 1) {
    archive = { name: archiveName, tapes: found.tapes };
    const list = found.tapes.map((tape) => `\n  ${archiveName}/${printable(tape.name)}`).join('');
    return {
      choose: found.tapes.map((tape) => printable(tape.name)),
      refused: `holds ${found.tapes.length} tapes; name the one to play:${list}`,
    };
  }
  return openMember(found.tapes[0], '', turbo);
}

async function openMember(tape, prefix, turbo) {
  const opened = await openTape(tape.name, tape.data, turbo, tapeNameIn(tape.name));
  if (opened.refused) return { refused: prefix + opened.refused };
  return { ...opened, bytes: tape.data };
}

async function open(name, bytes, turbo) {
  archive = null;
  tapeOpen = false;
  stopSending();
  if (isZipStart(bytes)) return openArchive(name, bytes, turbo);
  const opened = await openTape(name, bytes, turbo);
  return opened.refused ? opened : { ...opened, bytes };
}

// A tape opened to play: its buffers go to the player from its start.
function opened(result) {
  tapeOpen = !result.refused && !result.choose;
  if (tapeOpen) {
    stopSending();
    sendBuffers();
  }
  say({ opened: result, generation });
}

// The player's buffers.  Each carries the wind it follows, so the player
// drops what it holds of an earlier one as soon as the first comes.
function stopSending() {
  ++generation;
  inFlight = 0;
  tapeEnded = false;
  atSample = 0;
}

function sendBuffers() {
  while (player !== null && tapeOpen && !tapeEnded && inFlight < buffersAhead) {
    tapeEnded = core._tc_fill() === 1;
    const length = core._tc_bufferLength();
    const samples = core.HEAPU8.slice(core._tc_samples(), core._tc_samples() + length);
    player.postMessage({ buffer: samples, start: atSample, generation, last: tapeEnded }, [samples.buffer]);
    atSample += length;
    ++inFlight;
  }
}

function windTo(sample, block) {
  if (!tapeOpen || sample < 0) return { block: -1 };
  stopSending();
  atSample = sample;
  sendBuffers();
  return { block, sample, generation };
}

// Every sample of the tape from its start, as `tonecast [--turbo] TAPE wav` writes
// them: the header states the count, then the buffers up to the one in
// which the tape ends.
function wavOfTape() {
  core._tc_windToStart();
  const length = core._tc_bufferLength();
  const pieces = [];
  let samples = 0;
  let ended = false;
  // Gathered into larger pieces: a blob of thousands of small ones is slow.
  const piece = 64;
  while (!ended) {
    const gathered = new Uint8Array(length * piece);
    let filled = 0;
    while (filled < piece && !ended) {
      ended = core._tc_fill() === 1;
      gathered.set(core.HEAPU8.subarray(core._tc_samples(), core._tc_samples() + length), filled * length);
      ++filled;
    }
    pieces.push(filled === piece ? gathered : gathered.subarray(0, filled * length));
    samples += filled * length;
  }
  const header = core.HEAPU8.slice(core._tc_wavHeader(samples), core._tc_wavHeader(samples) + core._tc_wavHeaderLength());
  return new Blob([header, ...pieces], { type: 'audio/wav' });
}

const keys = { previousBlock: 1, nextBlock: 2, previousFile: 3, nextFile: 4 };

const handlers = {
  async open({ name, bytes, turbo }) {
    opened(await open(name, new Uint8Array(bytes), turbo));
  },
  async choose({ index, turbo }) {
    if (archive === null || !archive.tapes[index]) return;
    const tape = archive.tapes[index];
    opened(await openMember(tape, `${printable(tape.name)}: `, turbo));
  },
  player({ port }) {
    player = port;
    player.onmessage = (event) => {
      if (event.data.used === generation) {
        --inFlight;
        sendBuffers();
      }
    };
    sendBuffers();
  },
  key({ key, position, again }) {
    const block = core._tc_blockForKey(keys[key], position, again);
    const result = block < 0 ? { block: -1 } : windTo(core._tc_windToBlock(block), block);
    say({ wound: { ...result, key } });
  },
  block({ block }) {
    say({ wound: windTo(core._tc_windToBlock(block), block) });
  },
  start() {
    say({ wound: windTo(core._tc_windToStart(), -1) });
  },
  // A worker of its own saves the tape, so that playback never waits.
  async save({ name, bytes, turbo }) {
    const opened = await openTape(name, new Uint8Array(bytes), turbo);
    if (opened.refused) {
      say({ saved: { refused: opened.refused } });
      return;
    }
    const started = performance.now();
    const wav = wavOfTape();
    const milliseconds = performance.now() - started;
    // The tape is let go until the next save.
    core._tc_tapeBuffer(0);
    say({ saved: { wav, milliseconds } });
  },
};

let ready = null;
self.onmessage = (event) => {
  const [type, body] = Object.entries(event.data)[0];
  // Messages are handled one after another, each after the core is ready.
  ready = (ready || coreReady).then(() => handlers[type](body)).catch((error) => {
    say({ failed: String(error && error.stack || error) });
  });
};
