// The core's worker: opens tapes (zip archives read through fflate, which
// also inflates gzip and zlib streams as the core reads them) in the core's
// tape session, which surveys them, fills the buffers the player's
// AudioWorklet plays, or a WAV, CSW or UEF file to save, and winds where the
// keys and clicks ask.  Everything slow happens here, off the page's thread.
// The page makes two: one plays, one saves.  A recording of sound (a WAV or
// a FLAC) is decoded by the page, which alone has the browser's decoder.
'use strict';
importScripts('tonecast-core.js', 'fflate.js');

// Buffers sent to the player ahead of the one it plays: two seconds.
const buffersAhead = 4;
// A damaged archive member's data is inflated this much at a time, keeping
// what came out before the piece that failed.
const unpackPiece = 16 * 1024;
// What the core says a member is (MemberKind): a tape.
const tapeMember = 0;
// What tc_open says: refused, or a recording of sound for the page to decode.
const refusedOpen = 1;
const toDecode = 2;

let core = null;
const coreReady = createTonecastCore().then((module) => {
  core = module;
  say({ type: 'ready' });
});

let player = null;          // the AudioWorklet's port
let generation = 0;         // counts the winds: buffers carry the one they follow
let inFlight = 0;
let tapeEnded = false;
let tapeOpen = false;
let archive = null;         // an archive whose tape is still to be chosen
// How the page asks the tape to sound: turned over or not, and its level.
let signal = { inverted: false, level: 100 };

function say(message, transfer) {
  self.postMessage(message, transfer || []);
}

const encoder = new TextEncoder();
const text = (pointer) => core.UTF8ToString(pointer);

// Copies texts (as UTF-8) and bytes into the core's buffer, one after
// another: their sizes.
function put(...parts) {
  const encoded = parts.map((part) => (typeof part === 'string' ? encoder.encode(part) : part));
  let at = core._tc_buffer(encoded.reduce((size, part) => size + part.length, 0));
  for (const part of encoded) {
    core.HEAPU8.set(part, at);
    at += part.length;
  }
  return encoded.map((part) => part.length);
}

function copyIn(bytes) {
  const at = core._tc_tapeBuffer(bytes.length);
  core.HEAPU8.set(bytes, at);
}

// The recording of sound being opened, as web/BrowserSoundDecoder.js reads
// it, by this name: the file the core asks to have decoded, and the page's
// answer.
const tonecastSound = { wanted: null, decoded: null };
let decodeAnswered = null;

// The page's decode of the file the core handed over: its samples, or why
// the browser refused it.
function decodedByPage({ bytes, rate, channels }) {
  return new Promise((resolve) => {
    decodeAnswered = resolve;
    say({ type: 'decode', bytes, rate, channels }, [bytes.buffer]);
  });
}

// Opens a tape that is no archive, under turbo or not and with the signal
// asked for: refused with the console's reason, or surveyed as it plays and
// ready at its start.  The level test is the core's own tape, each file at
// its level.  A recording of sound is opened again once the page has
// decoded it.
async function openTape(name, bytes, turbo, levelTest) {
  const open = () => {
    if (levelTest) core._tc_levelTestTape();
    else copyIn(bytes);
    return core._tc_open(turbo ? 1 : 0, signal.inverted ? 1 : 0, signal.level, levelTest ? 1 : 0);
  };
  tonecastSound.decoded = null;
  let result = open();
  if (result === toDecode) {
    const { wanted } = tonecastSound;
    tonecastSound.wanted = null;
    tonecastSound.decoded = await decodedByPage(wanted);
    result = open();
  }
  if (result === refusedOpen) return { refused: text(core._tc_refusal()) };
  const survey = text(core._tc_survey());
  if (survey === '') return { refused: text(core._tc_refusal()) };
  return { survey: JSON.parse(survey), name };
}

// ---- Zip archives ----

const b2 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
const b4 = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
const b8 = (bytes, at) => b4(bytes, at) + b4(bytes, at + 4) * 4294967296;

// The members of an archive as its directory lists them, read once, in its
// order: each with its name (decoded as fflate decodes names), compression,
// the sizes and CRC it states, and where its data starts, found from its
// local header.  What a member states of its unpacked size and CRC is only
// a claim: unpack holds it to what comes out, as the console's zip reader
// does.
function zipMembers(bytes) {
  let end = bytes.length - 22;
  while (b4(bytes, end) !== 0x06054b50) {
    if (end < 0 || bytes.length - end > 65558) throw new Error('invalid zip data');
    --end;
  }
  let count = b2(bytes, end + 8);
  let entry = b4(bytes, end + 16);
  if (b4(bytes, end - 20) === 0x07064b50 && b4(bytes, b8(bytes, end - 12)) === 0x06064b50) {
    count = b4(bytes, b8(bytes, end - 12) + 32);
    entry = b8(bytes, b8(bytes, end - 12) + 48);
  }
  const members = [];
  for (let index = 0; index < count; ++index) {
    const nameLength = b2(bytes, entry + 28);
    const extra = entry + 46 + nameLength;
    const extraEnd = extra + b2(bytes, entry + 30);
    // A size or offset too large for its field is in the zip64 field, those
    // that did not fit in this order.
    const stated = [b4(bytes, entry + 24), b4(bytes, entry + 20), b4(bytes, entry + 42)];
    if (stated.includes(0xffffffff)) {
      for (let field = extra; field + 4 < extraEnd; field += 4 + b2(bytes, field + 2)) {
        if (b2(bytes, field) !== 1) continue;
        let at = field + 4;
        for (let which = 0; which < 3; ++which) {
          if (stated[which] !== 0xffffffff) continue;
          stated[which] = b8(bytes, at);
          at += 8;
        }
        break;
      }
    }
    const [originalSize, size, header] = stated;
    const start = header + 30 + b2(bytes, header + 26) + b2(bytes, header + 28);
    if (extraEnd > bytes.length || start + size > bytes.length) throw new Error('invalid zip data');
    members.push({
      name: fflate.strFromU8(bytes.subarray(entry + 46, extra), !(b2(bytes, entry + 8) & 0x800)),
      compression: b2(bytes, entry + 10), crc: b4(bytes, entry + 16), size, originalSize, start,
    });
    entry = extraEnd + b2(bytes, entry + 32);
  }
  return members;
}

const crcTable = Array.from({ length: 256 }, (_, byte) => {
  let crc = byte;
  for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  return crc >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (let at = 0; at < bytes.length; ++at) crc = crcTable[(crc ^ bytes[at]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The console's zip reader's words for an archive that names a member twice
// (folders too), and for a member that unpacks to other than its headers
// say.
const repeatedName = 'File already exists';
const inconsistent = 'Zip archive inconsistent';
const crcError = 'CRC error';

// A member unpacked as the console's zip reader unpacks it, to its end or
// until more than `most` bytes have come out (only `most` kept): what came
// out, whether that is all of it, and why unpacking failed, if it did.  A
// stored member is as long as its data, and one that states another size is
// inconsistent; a deflated one inflates as far as its stream goes, whatever
// it states; either fails at its end when its CRC is not the one stated.
function unpack(bytes, member, most) {
  const data = bytes.subarray(member.start, member.start + member.size);
  let out;
  let ended;
  let failure = '';
  if (member.compression === 0) {
    out = data.slice(0, most);
    ended = data.length <= most;
    if (ended && member.originalSize !== data.length) failure = inconsistent;
  } else if (member.compression === 8) {
    ({ out, ended, failure } = inflated(data, most));
  } else {
    return { bytes: new Uint8Array(0), whole: false, failure: `unknown compression type ${member.compression}` };
  }
  if (ended && !failure && crc32(out) !== member.crc) failure = crcError;
  return { bytes: out, whole: ended && !failure, failure };
}

// A member's deflate data inflated a piece at a time, until its stream ends,
// fails or has given more than `most` bytes: the first `most` bytes of what
// came out (of a damaged stream, what the pieces before the failing one
// gave), whether the stream ended, and fflate's reason when it failed.
function inflated(data, most) {
  const pieces = [];
  let size = 0;
  let ended = false;
  let failure = '';
  const inflate = new fflate.Inflate((piece, final) => {
    pieces.push(piece);
    size += piece.length;
    ended = final;
  });
  try {
    for (let at = 0; !ended && size <= most; at += unpackPiece) {
      const last = at + unpackPiece >= data.length;
      inflate.push(data.subarray(at, at + unpackPiece), last);
      if (last) break;
    }
  } catch (error) {
    failure = error.message;
  }
  const out = new Uint8Array(Math.min(size, most));
  let at = 0;
  for (const piece of pieces) {
    if (at === out.length) break;
    out.set(piece.subarray(0, out.length - at), at);
    at += Math.min(piece.length, out.length - at);
  }
  return { out, ended: ended && size <= most, failure };
}

// The tape of an archive, as the core chooses it from the members' first
// bytes, or the member `asked` for by name, unpacked and opened; or the
// core's refusal, with the tapes to choose from when it holds several.
async function openArchive(archiveName, bytes, turbo, asked) {
  let members;
  try {
    members = zipMembers(bytes);
  } catch (error) {
    const [reasonSize] = put(error.message);
    return { refused: text(core._tc_archiveUnreadable(reasonSize)) };
  }
  if (new Set(members.map((member) => member.name)).size < members.length) {
    const [reasonSize] = put(repeatedName);
    return { refused: text(core._tc_archiveUnreadable(reasonSize)) };
  }
  const headLength = core._tc_memberHeadLength();
  core._tc_forgetMembers();
  // The members the core keeps, in its order: every one but the folders.
  const listed = [];
  const tapes = [];
  for (const member of members) {
    const head = unpack(bytes, member, headLength);
    const [nameSize, headSize, failureSize] = put(member.name, head.bytes, head.failure);
    const kind = core._tc_addMember(nameSize, headSize, head.whole ? 1 : 0, failureSize);
    if (kind < 0) continue;
    if (kind === tapeMember) tapes.push({ member, index: listed.length });
    listed.push(member);
  }
  if (asked) {
    const [archiveSize, askedSize] = put(archiveName, asked);
    const named = core._tc_chooseMember(archiveSize, askedSize);
    if (named < 0) return { refused: text(core._tc_archiveRefusal()) };
    return openMember(archiveName, bytes, listed[named], named, '', turbo);
  }
  const [nameSize] = put(archiveName);
  const chosen = core._tc_chooseTape(nameSize);
  if (chosen >= 0) return openMember(archiveName, bytes, listed[chosen], chosen, '', turbo);
  const refused = text(core._tc_archiveRefusal());
  if (tapes.length < 2) return { refused };
  archive = { name: archiveName, bytes, tapes: tapes.map((tape) => ({ ...tape, shown: text(core._tc_memberName(tape.index)) })) };
  return { choose: archive.tapes.map((tape) => tape.shown), refused };
}

// Unpacks a tape from the archive and opens it, named as the member is
// (without its folders), with the archive's name and the member's whole
// name; a refusal of the tape starts with `prefix`.  A tape from an archive
// may state and unpack to no more than the core's bound, held as it comes
// out.
async function openMember(archiveName, bytes, member, index, prefix, turbo) {
  const most = core._tc_archivedTapeMost();
  const unpacked = member.originalSize > most ? null : unpack(bytes, member, most + 1);
  if (unpacked === null || unpacked.bytes.length > most)
    return { refused: text(core._tc_memberTooLarge(index, member.originalSize)) };
  if (unpacked.failure) {
    const [reasonSize] = put(unpacked.failure);
    return { refused: text(core._tc_memberUnpackFailed(index, reasonSize)) };
  }
  const opened = await openTape(member.name, unpacked.bytes, turbo);
  if (opened.refused) return { refused: prefix + opened.refused };
  return { ...opened, name: member.name.split('/').pop(), bytes: unpacked.bytes, archive: archiveName, member: member.name };
}

// `member`, where the address named one, is the member of the zip archive
// `name` to open.
async function open(name, bytes, turbo, member) {
  archive = null;
  tapeOpen = false;
  stopSending();
  const [headSize] = put(bytes.subarray(0, 4));
  if (core._tc_isZipStart(headSize)) return openArchive(name, bytes, turbo, member);
  if (member) {
    const [nameSize] = put(name);
    return { refused: text(core._tc_noSuchMember(nameSize)) };
  }
  const opened = await openTape(name, bytes, turbo);
  return opened.refused ? opened : { ...opened, bytes };
}

// A tape opened to play: its buffers go to the player from its start.
function opened(result) {
  tapeOpen = !result.refused && !result.choose;
  if (tapeOpen) {
    stopSending();
    tellSilence();
    sendBuffers();
  }
  // The tape's bytes go to the page, not a copy of them: the core holds its
  // own, and the worker keeps none.
  say({ type: 'opened', ...result, generation }, result.bytes ? [result.bytes.buffer] : []);
}

// ---- Playing ----

// The player's buffers.  Each carries the wind it follows, so the player
// drops what it holds of an earlier one as soon as the first comes.
function stopSending() {
  ++generation;
  inFlight = 0;
  tapeEnded = false;
}

function sendBuffers() {
  while (player !== null && tapeOpen && !tapeEnded && inFlight < buffersAhead) {
    const start = core._tc_position();
    tapeEnded = core._tc_fill() === 1;
    const length = core._tc_bufferLength();
    const samples = core.HEAPU8.slice(core._tc_samples(), core._tc_samples() + length);
    player.postMessage({ type: 'buffer', samples, start, generation, last: tapeEnded }, [samples.buffer]);
    ++inFlight;
  }
}

// What the player plays while paused: the session's silence, turned over
// with the signal.
function tellSilence() {
  if (player !== null) player.postMessage({ type: 'silence', sample: core._tc_silence() });
}

// After a wind by the session (`sample`, or -1 where it went nowhere): the
// buffers from the place it went to, and where that is.
function wound(sample) {
  if (!tapeOpen || sample < 0) return { block: -1 };
  stopSending();
  sendBuffers();
  return { block: core._tc_woundBlock(), sample, generation };
}

// The most a WAV held whole in the saver's memory may come to, where the
// browser cannot write a file in pieces; and the most samples a WAV's sizes
// can state (core/SampleFileFormat.h), where it can.
const savedInMemory = 1024 * 1024 * 1024;
const wavMostSamples = 0xfffffffe - 36;
const gibibytes = (bytes) => `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GiB`;

// Why a WAV of `samples` samples cannot be saved, or '' when it can: past
// the WAV format's 4 GiB, or held in memory past its bound.
function saveRefusal(samples, toFile) {
  const bytes = core._tc_wavHeaderLength() + samples;
  if (samples > wavMostSamples)
    return `its WAV file would be ${gibibytes(bytes)}, past the 4 GiB that a WAV file can hold`;
  if (!toFile && bytes > savedInMemory) {
    return `its WAV file would be ${gibibytes(bytes)}: this browser cannot write a file in pieces, `
      + 'and the page saves no more than 1 GiB at once';
  }
  return '';
}

// Every sample of the tape just opened, from its start, as
// `tonecast [--turbo] TAPE wav` writes them: room for the header, then the
// buffers up to the one in which the tape ends, each piece handed to
// `write` as it is filled; then the header, stating the count.  The fill
// stops with the reason as soon as the file would pass what saveRefusal
// allows.
async function wavOfTape(write, toFile) {
  const length = core._tc_bufferLength();
  let samples = 0;
  let ended = false;
  // Gathered into larger pieces: a blob of thousands of small ones is slow.
  const piece = 64;
  await write(new Uint8Array(core._tc_wavHeaderLength()));
  while (!ended) {
    const gathered = new Uint8Array(length * piece);
    let filled = 0;
    while (filled < piece && !ended) {
      ended = core._tc_fill() === 1;
      gathered.set(core.HEAPU8.subarray(core._tc_samples(), core._tc_samples() + length), filled * length);
      ++filled;
    }
    samples += filled * length;
    const refusal = saveRefusal(samples, toFile);
    if (refusal) return { refusal };
    await write(filled === piece ? gathered : gathered.subarray(0, filled * length));
  }
  const header = core.HEAPU8.slice(core._tc_wavHeader(samples), core._tc_wavHeader(samples) + core._tc_wavHeaderLength());
  return { header, samples };
}

// The WAV in the saver's memory, as a blob.
async function wavInMemory() {
  const pieces = [];
  const made = await wavOfTape((bytes) => pieces.push(bytes), false);
  if (made.refusal) return made;
  pieces[0] = made.header;
  return { blob: new Blob(pieces, { type: 'audio/wav' }) };
}

// What the page plays into a CSW or UEF file, whose size is not known
// before it is made: no more of the tape than a WAV file can hold (some 27
// hours), and no more of the file than the saver holds in memory.
function playedRefusal(kind, samples, size, rate) {
  if (samples > wavMostSamples) {
    const seconds = Math.floor(wavMostSamples / rate);
    const most = `${Math.floor(seconds / 3600)}:${String(Math.floor(seconds / 60) % 60).padStart(2, '0')}:`
      + `${String(seconds % 60).padStart(2, '0')}`;
    return `it plays for longer than the ${most} the page plays into a file, as much as a WAV file can hold`;
  }
  if (size > savedInMemory) return `its ${kind.toUpperCase()} file would pass the 1 GiB the page saves at once`;
  return '';
}

// Every sample of the tape just opened, from its start, made the CSW or UEF
// file `tonecast [--turbo] TAPE csw|uef` writes, in the saver's memory: the
// bytes each buffer completes, then the rest once the tape has ended, its
// first bytes written over as they are once all is known; and what the file
// holds, as the console says it at the end.  The fill stops with the reason
// as soon as playedRefusal has one.
function playedInMemory(kind, rate) {
  const length = core._tc_bufferLength();
  const pieces = [];
  let size = 0;
  const keep = () => {
    const made = core._tc_playedLength();
    pieces.push(core.HEAPU8.slice(core._tc_playedBytes(), core._tc_playedBytes() + made));
    size += made;
  };
  const noMemory = { refusal: 'there was no memory to make it' };
  core._tc_playedStart(kind === 'uef' ? 1 : 0);
  let samples = 0;
  let ended = false;
  while (!ended) {
    ended = core._tc_fill() === 1;
    samples += length;
    if (core._tc_playedTake() === 1) return noMemory;
    keep();
    const refusal = playedRefusal(kind, samples, size, rate);
    if (refusal) return { refusal };
  }
  if (core._tc_playedFinish() === 1) return noMemory;
  keep();
  const made = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    made.set(piece, at);
    at += piece.length;
  }
  made.set(core.HEAPU8.subarray(core._tc_playedHead(), core._tc_playedHead() + core._tc_playedHeadLength()));
  return { blob: new Blob([made], { type: 'application/octet-stream' }), note: text(core._tc_playedNote()) };
}

// The WAV written a piece at a time to the file the user chose, its header
// last; a refusal leaves the file as it was.
async function wavToFile(file) {
  const writable = await file.createWritable();
  const made = await wavOfTape((bytes) => writable.write(bytes), true);
  if (made.refusal) {
    await writable.abort();
    return made;
  }
  await writable.write({ type: 'write', position: 0, data: made.header });
  await writable.close();
  return { written: made.header.length + made.samples };
}

const keys = { previousBlock: 1, nextBlock: 2, previousFile: 3, nextFile: 4 };

// Every message the worker is sent, by its type: from the page, and from
// the player through the port the page hands over.
const handlers = {
  async open({ name, bytes, turbo, signal: asked, member }) {
    signal = asked;
    opened(await open(name, new Uint8Array(bytes), turbo, member));
  },
  async levelTest({ name, turbo, signal: asked }) {
    signal = asked;
    archive = null;
    tapeOpen = false;
    stopSending();
    const tape = await openTape(name, null, turbo, true);
    opened(tape.refused ? tape : { ...tape, levelTest: text(core._tc_levelTestInstructions()) });
  },
  async choose({ index, turbo, signal: asked }) {
    signal = asked;
    if (archive === null || !archive.tapes[index]) return;
    const tape = archive.tapes[index];
    opened(await openMember(archive.name, archive.bytes, tape.member, tape.index, `${tape.shown}: `, turbo));
  },
  player({ port }) {
    player = port;
    player.onmessage = receive;
    if (tapeOpen) tellSilence();
    sendBuffers();
  },
  // From the next buffer filled on, where the tape is.
  signal({ signal: asked }) {
    signal = asked;
    if (!tapeOpen) return;
    core._tc_setSignal(signal.inverted ? 1 : 0, signal.level);
    tellSilence();
  },
  // The player is done with a buffer of the wind it names.
  used({ generation: played }) {
    if (played !== generation) return;
    --inFlight;
    sendBuffers();
  },
  // The session keeps the last key and its moment: pressed again soon, Left
  // and Up go further back.
  key({ key, moment, heard }) {
    say({ type: 'wound', ...wound(core._tc_press(keys[key], moment, heard)) });
  },
  block({ block }) {
    say({ type: 'wound', ...wound(core._tc_windToBlock(block)) });
  },
  file({ file }) {
    say({ type: 'wound', ...wound(core._tc_windToFile(file)) });
  },
  start() {
    say({ type: 'wound', ...wound(core._tc_windToStart()) });
  },
  // The saver's one task: the tape it is sent, opened on its own, as a WAV
  // file (written in pieces to `file`, where the page chose one), or the
  // CSW or UEF file made from its sound (`kind`), so that playback never
  // waits.
  async save({ name, bytes, turbo, signal: asked, file, levelTest, kind }) {
    signal = asked;
    const tape = await openTape(name, new Uint8Array(bytes), turbo, levelTest);
    if (tape.refused) {
      say({ type: 'saved', refused: tape.refused });
      return;
    }
    // A tape whose length is known (in whole buffers) is refused before
    // any of it is filled.
    const samples = tape.survey.totalSamples;
    const wav = kind === 'wav';
    let known = '';
    const { sampleRate } = tape.survey;
    if (tape.survey.lengthKnown) known = wav ? saveRefusal(samples, !!file) : playedRefusal(kind, samples, 0, sampleRate);
    const started = performance.now();
    let made = { refusal: known };
    if (!known) made = wav ? await (file ? wavToFile(file) : wavInMemory()) : playedInMemory(kind, sampleRate);
    const milliseconds = performance.now() - started;
    // The tape is let go until the next save.
    core._tc_tapeBuffer(0);
    tonecastSound.decoded = null;
    if (made.refusal) say({ type: 'saved', refused: `${name} cannot be saved: ${made.refusal}` });
    else say({ type: 'saved', blob: made.blob, written: made.written, note: made.note, milliseconds });
  },
};

// Messages are handled one after another, each after the core is ready.
let ready = null;
function receive(event) {
  const message = event.data;
  // The page's answer to the open waiting for it, which holds up the rest.
  if (message.type === 'decoded') {
    if (decodeAnswered !== null) decodeAnswered(message);
    decodeAnswered = null;
    return;
  }
  ready = (ready || coreReady).then(() => handlers[message.type](message)).catch((error) => {
    say({ type: 'failed', error: String(error && error.stack || error) });
  });
}
self.onmessage = receive;
