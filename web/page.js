// The page: opening a tape, the catalogue and the picture of the tape, the
// deck's buttons and keys, and the audio.  The core runs in worker.js and
// plays through player-worklet.js; this thread only shows and asks.
'use strict';

const $ = (id) => document.getElementById(id);
const ui = {
  picker: $('picker'), dropZone: $('dropZone'),
  message: $('message'), messageTitle: $('messageTitle'), messageText: $('messageText'), choices: $('choices'),
  state: $('state'), tapeName: $('tapeName'), nowPlaying: $('nowPlaying'), played: $('played'), total: $('total'),
  picture: $('picture'), table: $('catalogue'),
  play: $('play'), stop: $('stop'), save: $('save'), saveUef: $('saveUef'), saveCsw: $('saveCsw'),
  home: $('home'), previousFile: $('previousFile'), previousBlock: $('previousBlock'),
  nextBlock: $('nextBlock'), nextFile: $('nextFile'),
  turbo: $('turbo'), turboState: $('turboState'), turboNote: $('turboNote'),
  player: $('player'), deck: $('deck'), pointedAt: $('pointedAt'),
  invert: $('invert'), level: $('level'), levelTest: $('levelTest'), levelTestNote: $('levelTestNote'),
};

let core = null;
// The tape open now: its name, survey and bytes (for a WAV to be saved),
// and whether it was opened with the turbo switch on.
let tape = null;
// How the switch stood when the open on its way was asked for.
let turboAsked = false;
let state = 'empty';
let position = 0;
let generation = 0;
// What the position last showed: the block now playing and the table's row
// of its file, so that a frame changes only what moved.
let shown = { block: null, row: null };
let audio = null;
// When the file was chosen, for the time to the catalogue shown.
let openStarted = null;

// What the page's tests read, beside what it shows: only when the page is
// opened with ?test in its address.  The player then keeps a record of
// what it played for them.
const checks = new URLSearchParams(location.search).has('test') ? {
  get state() { return state; },
  get position() { return position; },
  get survey() { return tape && tape.survey; },
  get sampleRate() { return audio && audio.context.sampleRate; },
  get audioPath() { return audio && (element !== null ? 'element' : 'context'); },
  get mediaElement() { return element; },
  lastSave: null,
  ready: false,
  openMilliseconds: null,
  openCount: 0,
  windCount: 0,
  lastWind: null,
  keyPosition: null,
  failure: null,
  recordWaiting: null,
  report() {
    if (audio === null) return Promise.resolve(null);
    return new Promise((resolve) => {
      checks.recordWaiting = resolve;
      audio.node.port.postMessage({ type: 'record' });
    });
  },
} : null;
if (checks) window.tonecast = checks;

// m:ss, whole seconds, as the console shows play time, at the rate the core
// plays.
function playTime(samples) {
  const seconds = Math.floor(samples / tape.survey.sampleRate);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// ---- Names ----

// The characters a name shows as '?': the controls the console shows so
// (C0 and DEL), and the C1 controls and the marks that turn the text's
// direction, which would hide or reorder what a name says.
const isHidden = (code) => code < 0x20 || (code >= 0x7f && code <= 0x9f) || code === 0x61c
  || code === 0x200e || code === 0x200f || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
const visible = (name) => Array.from(name, (c) => (isHidden(c.codePointAt(0)) ? '?' : c)).join('');

// Characters, not UTF-16 units, so that nothing is cut in half.
function shortened(name, most, head, gap) {
  const characters = Array.from(name);
  if (characters.length <= most) return name;
  return `${characters.slice(0, head).join('')}${gap}${characters.slice(head + 1 - most).join('')}`;
}

// A name as a button or the status shows it: visible, and past 60
// characters shortened in its middle, keeping its start and its extension.
const shortName = (name) => shortened(visible(name), 60, 40, '…');

// A name to save a file under that any file system takes: visible, with
// none of the characters some reserve, at most 50 characters (200 bytes of
// UTF-8), never empty.
function savedName(name) {
  const plain = visible(name).replace(/[/\\:*?"<>|]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '');
  return shortened(plain, 50, 30, '_') || 'tape';
}

function showState(text, name) {
  state = text;
  const shown = { empty: 'No tape', opening: 'Opening…', choose: 'Choose a tape', refused: 'Not opened',
                  stopped: 'Stopped', playing: 'Playing', paused: 'Paused', ended: 'Done' };
  ui.state.textContent = shown[text] || text;
  if (name !== undefined) {
    ui.tapeName.textContent = shortName(name);
    ui.tapeName.title = visible(name);
  }
  ui.play.setAttribute('aria-label', text === 'playing' ? 'Pause' : 'Play');
  const usable = tape !== null;
  for (const button of [ui.play, ui.stop, ui.home, ui.previousFile, ui.previousBlock, ui.nextBlock, ui.nextFile])
    button.disabled = !usable;
  for (const button of saveButtons) button.disabled = !usable || saving !== null;
  document.body.dataset.state = text;
  if (text !== 'playing') pauseElement();
}

function showMessage(title, text, choices) {
  ui.message.hidden = title === null;
  ui.messageTitle.textContent = title || '';
  ui.messageText.textContent = text || '';
  ui.choices.replaceChildren(...(choices || []));
}

// ---- Opening ----

// Whether an open is on its way in the core's worker.
let opening = false;

// `member`, where an address names one, is the member of the zip archive
// to open.  An open still on its way is abandoned: its worker is ended, and
// with it all it held.
function openBytes(name, bytes, member) {
  startOpening(name);
  core.postMessage({ type: 'open', name, bytes, turbo: turboAsked, signal: signalAsked(), member }, [bytes]);
}

function startOpening(name) {
  if (opening) startCore();
  opening = true;
  showMessage(null);
  ui.levelTestNote.hidden = true;
  ui.level.disabled = false;
  tape = null;
  // The tape playing stops at once, not when the next is ready.
  if (audio !== null) audio.node.port.postMessage({ type: 'play', playing: false });
  showState('opening', name);
  clearSurvey();
  turboAsked = ui.turbo.checked;
}

// The level test is the core's own tape, each of its files played at its
// own level; the address names it as `?level-test`.
const levelTestName = 'level-test.uef';
const levelTestQuery = 'level-test';

function openLevelTest() {
  offered = null;
  reopening = null;
  nameInAddress(null, null, true);
  startOpening(levelTestName);
  core.postMessage({ type: 'levelTest', name: levelTestName, turbo: turboAsked, signal: playedSignal(true) });
}

// The switch plays the tape open now as it says, from its start: a tape
// chosen from an archive's list chosen again, so that the list stays.
function turboSwitched() {
  if (tape === null) return;
  if (tape.levelTest) {
    openLevelTest();
    return;
  }
  if (offered !== null && offered.chosen !== null) {
    chooseTape(offered.chosen);
    return;
  }
  const { archive } = tape;
  openBytes(tape.name, tape.bytes.slice().buffer);
  reopening = archive;
}

// The most of a tape the page reads, from a file or from an address: as
// much as it lets a stream inflate to.
const largestTape = 256 * 1024 * 1024;
const tooLarge = `is larger than the ${largestTape >> 20} MiB a tape may be here`;

function refusedBeforeOpening(name, reason) {
  refused(name, reason);
  if (checks) ++checks.openCount;
}

// The zip archive whose tapes were offered, kept while one of them is open:
// its name, its tapes as shown, the one chosen last, and the address it was
// opened by (null for a file from disk).
let offered = null;
// The address of the tape being opened or open, null for one from disk.
let openedAddress = null;
// The archive of the tape the turbo switch opens again.
let reopening = null;
// Where the page keeps, for a reload, the name of a tape from disk.
const fromDiskKey = 'tonecast.fromDisk';

// A tape opened by address keeps the address; one from disk clears it, and
// its name is kept so that a reload can say it must be opened again.
function nameInAddress(address, fromDisk, levelTest) {
  openedAddress = address;
  const query = new URLSearchParams(location.search);
  if (address === null) query.delete('tape');
  else query.set('tape', address);
  if (levelTest) query.set(levelTestQuery, '');
  else query.delete(levelTestQuery);
  const search = query.toString();
  history.replaceState(history.state, '', `${location.pathname}${search ? `?${search}` : ''}${location.hash}`);
  try {
    if (fromDisk === null) sessionStorage.removeItem(fromDiskKey);
    else sessionStorage.setItem(fromDiskKey, fromDisk);
  } catch (error) {
    // Storage refused (a private window): a reload says nothing of it.
  }
}

async function openFile(file) {
  offered = null;
  reopening = null;
  nameInAddress(null, file.name);
  if (file.size > largestTape) {
    refusedBeforeOpening(file.name, tooLarge);
    return;
  }
  openStarted = performance.now();
  openBytes(file.name, await file.arrayBuffer());
}

// What an address names, as the console takes a tape's name: the file to
// fetch and its name, or, for ARCHIVE.zip/MEMBER, the zip archive and the
// member within it, named as if the archive were a folder.  Null when a
// part of its path decodes to no text.
function addressed(url) {
  const path = url.pathname.split('/');
  let parts;
  try {
    parts = path.map(decodeURIComponent);
  } catch (error) {
    return null;
  }
  const archive = parts.findIndex((part, at) => at > 0 && at < parts.length - 1 && /\.zip$/i.test(part));
  if (archive < 0) return { fetched: url, name: parts[parts.length - 1], member: '' };
  return { fetched: new URL(path.slice(0, archive + 1).join('/'), url), name: parts[archive],
           member: parts.slice(archive + 1).join('/') };
}

// The response's bytes as they come, or null as soon as they pass the
// bound: an endless response is read no further.
async function boundedBytes(response) {
  const reader = response.body.getReader();
  const pieces = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > largestTape) {
      reader.cancel();
      return null;
    }
    pieces.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes.buffer;
}

async function openUrl(address) {
  const url = URL.canParse(address, location.href) ? new URL(address, location.href) : null;
  const asked = url && addressed(url);
  if (!asked) {
    offered = null;
    refusedBeforeOpening(address, 'is no address of a tape: its path holds a %-escape that stands for no text');
    return;
  }
  const name = asked.name || address;
  offered = null;
  reopening = null;
  openedAddress = address;
  showState('opening', name);
  let failure = '';
  try {
    const response = await fetch(asked.fetched);
    if (!response.ok) {
      failure = `cannot be fetched (${response.status} ${response.statusText})`;
    } else {
      const bytes = await boundedBytes(response);
      if (bytes === null) failure = tooLarge;
      else openBytes(name, bytes, asked.member);
    }
  } catch (error) {
    failure = `cannot be fetched (${error.message})`;
  }
  if (failure) refusedBeforeOpening(name, failure);
}

function chooseTape(index) {
  offered.chosen = index;
  opening = true;
  showState('opening', offered.name);
  turboAsked = ui.turbo.checked;
  core.postMessage({ type: 'choose', index, turbo: turboAsked, signal: signalAsked() });
}

// The offered archive's tapes, each a button that opens it; the one open,
// if any, marked as the current one.
function tapeButtons(open) {
  return offered.tapes.map((member, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = shortName(member);
    button.title = visible(member);
    if (index === open) button.setAttribute('aria-current', 'true');
    button.addEventListener('click', () => chooseTape(index));
    return button;
  });
}

// A tape refused, or an archive's tapes to choose from; a tape of the
// archive chosen and refused leaves the others offered.
function refused(name, reason, choose) {
  opening = false;
  tape = null;
  showState(choose ? 'choose' : 'refused', name);
  if (choose) offered = { name, tapes: choose, chosen: null, address: openedAddress };
  showMessage(choose ? `Choose the tape to play from ${shortName(name)}` : `Cannot open ${shortName(name)}`,
              `${name}: ${reason}`.split('\n').map(visible).join('\n'), offered ? tapeButtons(null) : []);
}

function opened(result, name) {
  if (result.refused) {
    refused(name, result.refused, result.choose);
    return;
  }
  opening = false;
  const archive = result.archive || reopening;
  reopening = null;
  tape = { name: result.name, archive, survey: result.survey, bytes: result.bytes || new Uint8Array(0),
           turbo: turboAsked, levelTest: result.levelTest !== undefined };
  ui.levelTestNote.textContent = result.levelTest || '';
  ui.levelTestNote.hidden = !tape.levelTest;
  ui.level.disabled = tape.levelTest;
  const shownAs = archive ? `${archive} / ${tape.name}` : tape.name;
  if (offered !== null && offered.chosen !== null) {
    showMessage(`The tapes of ${offered.name}`, `${shownAs} is open.`, tapeButtons(offered.chosen));
    if (offered.address !== null)
      nameInAddress(`${offered.address}/${result.member.split('/').map(encodeURIComponent).join('/')}`, null);
  } else {
    showMessage(null);
  }
  position = 0;
  showSurvey(tape.survey);
  showState('stopped', shownAs);
  ui.turboState.hidden = !tape.survey.turbo;
  // As the console says them on standard error.
  const notes = [];
  if (tape.turbo && tape.survey.recording) notes.push(`a ${tape.survey.format} plays as recorded: turbo is for UEF tapes`);
  if (tape.survey.channel) notes.push(`stereo: playing ${tape.survey.channel}`);
  ui.turboNote.hidden = notes.length === 0;
  ui.turboNote.textContent = notes.map((note) => `${tape.name}: ${note}`).join('\n');
  if (audio !== null) audio.node.port.postMessage({ type: 'play', playing: false });
  showPosition();
  if (checks && openStarted !== null) {
    const started = openStarted;
    requestAnimationFrame(() => { checks.openMilliseconds = performance.now() - started; });
  }
  openStarted = null;
  // Switched while it opened.
  if (tape.turbo !== ui.turbo.checked) turboSwitched();
}

// ---- The catalogue and the picture ----

const svg = 'http://www.w3.org/2000/svg';

function clearSurvey() {
  ui.table.tHead.replaceChildren();
  ui.table.tBodies[0].replaceChildren();
  delete ui.table.tBodies[0].dataset.playing;
  ui.table.tFoot.replaceChildren();
  ui.table.removeAttribute('aria-rowcount');
  rowWindow = null;
  ui.picture.replaceChildren();
  options = { first: 0, end: 0, shapes: [] };
  shown = { block: null, row: null };
  ui.turboState.hidden = true;
  ui.turboNote.hidden = true;
  ui.nowPlaying.textContent = '';
  ui.pointedAt.textContent = '';
  ui.played.textContent = '0:00';
  ui.total.textContent = '0:00';
}

function row(cells, tag) {
  const tr = document.createElement('tr');
  for (const text of cells) {
    const cell = document.createElement(tag || 'td');
    cell.textContent = text;
    tr.append(cell);
  }
  return tr;
}

// A file line of the catalogue: the name in its ten columns, then fields
// that hold no spaces.
function fileCells(text) {
  return [text.slice(0, 10).trimEnd(), ...text.slice(12).trim().split(/\s+/)];
}

// The file each block belongs to: where the marker goes.
let fileOfBlock = [];

// The catalogue's body, a row for each file line and each problem line, made
// when first shown.  Past rowsAtOnce of them only those about the view are
// in the page, two spacers standing for the rest at the height they would
// take, and the window moves as the page scrolls and as Tab moves along the
// rows: what a frame costs the browser then does not grow with the tape.
const rowsAtOnce = 400;
// Each body line with the file it is (-1 for a problem), the rows made of
// them, and the line of each file.
let bodyLines = [];
let bodyRows = [];
let fileLines = [];
// The body lines in the page, with the spacers about them, when there are
// too many to show at once.
let rowWindow = null;

function bodyRow(index) {
  if (bodyRows[index]) return bodyRows[index];
  const { line, file } = bodyLines[index];
  let tr;
  if (file >= 0) {
    tr = row(fileCells(line.text));
    tr.className = 'file';
    tr.dataset.block = line.firstBlock;
    tr.title = 'Wind to this file (Enter)';
    tr.tabIndex = 0;
    for (const cell of [...tr.cells].slice(1, 5)) cell.className = 'number';
    tr.dataset.file = file;
    tr.addEventListener('click', () => wind({ type: 'file', file }));
  } else {
    tr = row([line.text.trim()]);
    tr.className = 'problem';
    tr.cells[0].colSpan = 7;
  }
  tr.dataset.row = index;
  if (rowWindow !== null) tr.setAttribute('aria-rowindex', ui.table.tHead.rows.length + index + 1);
  bodyRows[index] = tr;
  return tr;
}

const fileRow = (file) => (file >= 0 && file < fileLines.length ? bodyRow(fileLines[file]) : null);

function spacer() {
  const tr = row(['']);
  tr.className = 'spacer';
  tr.cells[0].colSpan = 7;
  tr.setAttribute('aria-hidden', 'true');
  return tr;
}

// The rows about body line `around` in the page in place of those there,
// the ones in both kept where they are (a focused one keeps the focus).
function showRows(around) {
  const count = bodyLines.length;
  const first = Math.max(0, Math.min(Math.round(around - rowsAtOnce / 2), count - rowsAtOnce));
  const end = first + rowsAtOnce;
  const { above, below, first: was, end: wasEnd } = rowWindow;
  if (first === was && wasEnd === end) return;
  for (let i = was; i < wasEnd; ++i) {
    if (i < first || i >= end) bodyRows[i].remove();
  }
  const before = [];
  for (let i = first; i < Math.min(end, was); ++i) before.push(bodyRow(i));
  above.after(...before);
  const after = [];
  for (let i = Math.max(first, wasEnd); i < end; ++i) after.push(bodyRow(i));
  below.before(...after);
  rowWindow.first = first;
  rowWindow.end = end;
  // The rows left out as tall, each, as those shown are on average.
  const top = bodyRows[first].getBoundingClientRect().top;
  const each = (bodyRows[end - 1].getBoundingClientRect().bottom - top) / rowsAtOnce;
  above.cells[0].style.height = `${first * each}px`;
  below.cells[0].style.height = `${(count - end) * each}px`;
}

// Moves the rows shown when the middle of the view nears their ends.
function followView() {
  if (rowWindow === null) return;
  const { first, end } = rowWindow;
  const top = bodyRows[first].getBoundingClientRect().top;
  const each = (bodyRows[end - 1].getBoundingClientRect().bottom - top) / rowsAtOnce;
  const middle = first + (innerHeight / 2 - top) / Math.max(each, 1);
  if (middle < first + rowsAtOnce / 4 || middle > end - rowsAtOnce / 4) showRows(middle);
}

let followAsked = false;
function followSoon() {
  if (followAsked || rowWindow === null) return;
  followAsked = true;
  requestAnimationFrame(() => {
    followAsked = false;
    followView();
  });
}

function showSurvey(survey) {
  clearSurvey();
  let file = -1;
  fileOfBlock = survey.blocks.map((block) => (block.startsFile ? ++file : file));
  bodyLines = [];
  bodyRows = [];
  fileLines = [];
  for (const line of survey.lines) {
    if (line.kind === 'heading') {
      ui.table.tHead.append(row(line.text.trim().split(/\s+/), 'th'));
    } else if (line.kind === 'file') {
      fileLines.push(bodyLines.length);
      bodyLines.push({ line, file: fileLines.length - 1 });
    } else if (line.kind === 'problem') {
      bodyLines.push({ line, file: -1 });
    } else {
      const tr = row([line.text]);
      tr.cells[0].colSpan = 7;
      ui.table.tFoot.append(tr);
    }
  }
  const body = ui.table.tBodies[0];
  if (bodyLines.length <= rowsAtOnce) {
    body.append(...bodyLines.map((line, index) => bodyRow(index)));
  } else {
    // A screen reader is told how many rows there are, and where each is.
    const heads = ui.table.tHead.rows.length;
    ui.table.setAttribute('aria-rowcount', heads + bodyLines.length + ui.table.tFoot.rows.length);
    for (const [at, tr] of [...ui.table.tHead.rows].entries()) tr.setAttribute('aria-rowindex', at + 1);
    for (const [at, tr] of [...ui.table.tFoot.rows].entries())
      tr.setAttribute('aria-rowindex', heads + bodyLines.length + at + 1);
    rowWindow = { above: spacer(), below: spacer(), first: 0, end: 0 };
    body.append(rowWindow.above, rowWindow.below);
    showRows(rowsAtOnce / 2);
  }
  drawPicture(survey);
  ui.total.textContent = survey.lengthKnown ? playTime(survey.totalSamples) : 'unknown';
}

function rect(x, y, width, height, className, title) {
  const shape = document.createElementNS(svg, 'rect');
  shape.setAttribute('aria-hidden', 'true');
  shape.setAttribute('x', x);
  shape.setAttribute('y', y);
  shape.setAttribute('width', Math.max(width, 0));
  shape.setAttribute('height', height);
  shape.setAttribute('class', className);
  if (title) {
    const tip = document.createElementNS(svg, 'title');
    tip.textContent = title;
    shape.append(tip);
  }
  return shape;
}

// The tape from its start to its end across the page: files as bands,
// their blocks from lead-in to the next lead-in, damaged blocks in red,
// data in no block in amber, other problems as red marks where they lie.
function tapeLength(survey) {
  const last = survey.blocks.length ? survey.blocks[survey.blocks.length - 1].leadIn : 0;
  return Math.max(survey.totalSamples, last + survey.bufferLength, 1);
}

// Past this many, a kind of shape of the picture (files, blocks, problems)
// is drawn a column of it at a time, those that start in one column as one
// shape, and only the blocks about the one playing are the picture's
// options: what a frame costs the browser then does not grow with the tape.
const shapesAtOnce = 2000;
const pictureWidth = 1000;
// Blocks either side of the one playing that are options, on such a tape.
const optionsAround = 50;
// The blocks that are options now, on such a tape, and their shapes.
let options = { first: 0, end: 0, shapes: [] };
let denseBlocks = false;

// Items of one kind, the i-th from from(i) to to(i) across the picture, as
// the shapes that draw them: one each, or, past shapesAtOnce, one for all
// that start in the same column; each shape its first and last item and
// where it starts and ends.
function shapesOf(count, from, to) {
  const shapes = [];
  for (let i = 0; i < count; ++i) {
    const last = shapes[shapes.length - 1];
    if (count > shapesAtOnce && last && Math.floor(from(i)) === Math.floor(last.from)) {
      last.last = i;
      last.to = Math.max(last.to, to(i));
    } else {
      shapes.push({ first: i, last: i, from: from(i), to: to(i) });
    }
  }
  return shapes;
}

// The name of what a shape draws: one item's, or the first's and the last's.
const shapeTitle = (shape, name) => (shape.first === shape.last ? name(shape.first)
  : `${name(shape.first)} … ${name(shape.last)}`);

function blockShape(i, fileIndex) {
  const x = (sample) => (sample / tapeLength(tape.survey)) * pictureWidth;
  const block = tape.survey.blocks[i];
  const from = x(block.leadIn);
  const gap = Math.min(0.3 * (x(blockEnds[i]) - from), 1.5);
  const label = blockLabel(i);
  const shape = rect(from, 20, x(blockEnds[i]) - from - gap, 60,
                     `block ${fileIndex % 2 ? 'b' : 'a'}${block.intact ? '' : ' damaged'}`,
                     `${label} — click to wind here`);
  // The blocks are the picture's options, in the tape's order: the one
  // playing is the one a screen reader is on.
  shape.removeAttribute('aria-hidden');
  shape.setAttribute('role', 'option');
  shape.setAttribute('aria-label', label);
  shape.setAttribute('aria-selected', 'false');
  shape.id = `block${i}`;
  shape.dataset.block = i;
  return shape;
}

// On a tape of too many blocks to draw one by one, the blocks about `block`
// made the options, in place of those before.
function showOptions(block) {
  if (!denseBlocks || (block >= options.first && block < options.end
      && Math.min(block - options.first, options.end - 1 - block) >= optionsAround / 2)) return;
  for (const shape of options.shapes) shape.remove();
  const first = Math.max(block - optionsAround, 0);
  const end = Math.min(block + optionsAround + 1, tape.survey.blocks.length);
  const shapes = [];
  for (let i = first; i < end; ++i) shapes.push(blockShape(i, fileOfBlock[i]));
  $('playHead').before(...shapes);
  options = { first, end, shapes };
}

function drawPicture(survey) {
  const length = tapeLength(survey);
  ui.picture.setAttribute('viewBox', `0 0 ${pictureWidth} 100`);
  const x = (sample) => (sample / length) * pictureWidth;
  const blocks = survey.blocks;
  // A block lasts until the next one's lead-in, or until data in no block
  // begins after it.
  const unreadable = survey.lines.filter((line) => line.kind === 'problem' && line.endSample > line.sample);
  const unreadableStarts = unreadable.map((line) => line.sample).sort((a, b) => a - b);
  let next = 0;
  blockEnds = blocks.map((block, i) => {
    while (next < unreadableStarts.length && unreadableStarts[next] <= block.sample) ++next;
    return Math.min(i + 1 < blocks.length ? blocks[i + 1].leadIn : length,
                    next < unreadableStarts.length ? unreadableStarts[next] : length);
  });
  const shapes = [];
  const lineText = (i) => unreadable[i].text.trim();
  for (const shape of shapesOf(unreadable.length, (i) => x(unreadable[i].sample), (i) => x(unreadable[i].endSample)))
    shapes.push(rect(shape.from, 8, shape.to - shape.from, 84, 'unreadable', shapeTitle(shape, lineText)));
  // Each file's band, from its first block's lead-in to its last's end.
  const starts = blocks.map((block, i) => i).filter((i) => blocks[i].startsFile);
  const fileEnd = (f) => blockEnds[(f + 1 < starts.length ? starts[f + 1] : blocks.length) - 1];
  for (const shape of shapesOf(starts.length, (f) => x(blocks[starts[f]].leadIn), (f) => x(fileEnd(f)))) {
    shapes.push(rect(shape.from, 0, shape.to - shape.from, 100, `file ${shape.first % 2 ? 'b' : 'a'}`,
                     shapeTitle(shape, (f) => blocks[starts[f]].name)));
  }
  denseBlocks = blocks.length > shapesAtOnce;
  if (denseBlocks) {
    for (const shape of shapesOf(blocks.length, (i) => x(blocks[i].leadIn), (i) => x(blockEnds[i]))) {
      let damaged = false;
      for (let i = shape.first; i <= shape.last; ++i) damaged = damaged || !blocks[i].intact;
      const gap = Math.min(0.3 * (shape.to - shape.from), 1.5);
      shapes.push(rect(shape.from, 20, shape.to - shape.from - gap, 60,
                       `block ${fileOfBlock[shape.first] % 2 ? 'b' : 'a'}${damaged ? ' damaged' : ''}`,
                       `${shapeTitle(shape, blockName)} — click to wind here`));
    }
  } else {
    for (let i = 0; i < blocks.length; ++i) shapes.push(blockShape(i, fileOfBlock[i]));
  }
  const marks = survey.lines.filter((line) => line.kind === 'problem' && line.endSample === line.sample);
  for (const shape of shapesOf(marks.length, (i) => x(marks[i].sample), (i) => x(marks[i].sample))) {
    const mark = document.createElementNS(svg, 'polygon');
    mark.setAttribute('points', `${shape.from - 6},0 ${shape.from + 6},0 ${shape.from},14`);
    mark.setAttribute('class', 'problem');
    mark.setAttribute('aria-hidden', 'true');
    const tip = document.createElementNS(svg, 'title');
    tip.textContent = shapeTitle(shape, (i) => marks[i].text.trim());
    mark.append(tip);
    shapes.push(mark);
  }
  const head = document.createElementNS(svg, 'line');
  head.setAttribute('class', 'head');
  head.setAttribute('y1', 0);
  head.setAttribute('y2', 100);
  head.id = 'playHead';
  head.setAttribute('aria-hidden', 'true');
  ui.picture.append(...shapes, head);
}

// Where each block of the picture ends: at the next one's lead-in, or where
// data in no block begins.
let blockEnds = [];

// A block as the picture names it, with its file, for a screen reader and
// for the line under the picture that a phone shows in place of a tooltip.
function blockLabel(i) {
  const file = fileOfBlock[i];
  return blockName(i) + (file >= 0 ? `, file ${file + 1} of ${fileLines.length}` : '')
    + (tape.survey.blocks[i].intact ? '' : ': data damaged');
}

// A block as the status names it: its file's name and its number in hex.
function blockName(i) {
  const block = tape.survey.blocks[i];
  return `${block.name || '(no name)'} block ${block.number.toString(16).toUpperCase().padStart(2, '0')}`;
}

// What a point of the picture winds to: a block, or on the blocks' strip
// the nearest one; above or below it, on a file's band, the start of the
// file of the nearest block.  Every point winds somewhere.
function pointed(event) {
  const blocks = tape.survey.blocks;
  if (blocks.length === 0) return null;
  const on = event.target.dataset && event.target.dataset.block;
  if (on !== undefined) return { wind: { type: 'block', block: Number(on) }, label: blockLabel(Number(on)) };
  const box = ui.picture.getBoundingClientRect();
  const sample = ((event.clientX - box.left) / box.width) * tapeLength(tape.survey);
  const height = ((event.clientY - box.top) / box.height) * 100;
  let block = Math.max(lastBlockFrom('leadIn', sample), 0);
  if (block + 1 < blocks.length && sample >= blockEnds[block]
      && blocks[block + 1].leadIn - sample < sample - blockEnds[block]) ++block;
  const file = fileOfBlock[block];
  if ((height < 20 || height > 80) && file >= 0)
    return { wind: { type: 'file', file }, label: blockLabel(fileLines[file] !== undefined ? bodyLines[fileLines[file]].line.firstBlock : block) };
  return { wind: { type: 'block', block }, label: blockLabel(block) };
}

function pictureClicked(event) {
  if (tape === null) return;
  const place = pointed(event);
  if (place === null) return;
  ui.pointedAt.textContent = `Wound to ${place.label}`;
  wind(place.wind);
}

// A pointer over the picture names where a click would wind; a finger's
// touch names it as it comes down, before the tap winds.
function picturePointed(event) {
  if (tape === null) return;
  const place = pointed(event);
  if (place !== null) ui.pointedAt.textContent = `Winds to ${place.label}`;
}

// The block now playing, as the core has it (each block's playingFrom):
// looked up by halves, so a frame costs the same on any tape.
function blockAt(sample) {
  return lastBlockFrom('playingFrom', sample);
}

// The last block whose `field` is at or before `sample`, -1 if none is.
function lastBlockFrom(field, sample) {
  const blocks = tape.survey.blocks;
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (blocks[middle][field] <= sample) low = middle + 1;
    else high = middle;
  }
  return low - 1;
}

function showPosition() {
  if (tape === null) return;
  const played = playTime(position);
  if (ui.played.textContent !== played) ui.played.textContent = played;
  const head = $('playHead');
  if (head) {
    const at = (Math.min(position, tapeLength(tape.survey)) / tapeLength(tape.survey)) * pictureWidth;
    head.setAttribute('x1', at);
    head.setAttribute('x2', at);
  }
  const block = blockAt(position);
  if (block === shown.block) return;
  ui.nowPlaying.textContent = block < 0 ? 'Before the first block' : blockName(block);
  const row = block < 0 ? null : fileRow(fileOfBlock[block]);
  if (row !== shown.row) {
    if (shown.row !== null) shown.row.classList.remove('playing');
    if (row !== null) row.classList.add('playing');
    // Named on the body too, for what a screen reader is told.
    if (row === null) delete ui.table.tBodies[0].dataset.playing;
    else ui.table.tBodies[0].dataset.playing = row.cells[0].textContent;
  }
  const before = shown.block === null ? null : $(`block${shown.block}`);
  if (before !== null) before.setAttribute('aria-selected', 'false');
  if (block >= 0) {
    showOptions(block);
    $(`block${block}`).setAttribute('aria-selected', 'true');
    ui.picture.setAttribute('aria-activedescendant', `block${block}`);
  } else {
    ui.picture.removeAttribute('aria-activedescendant');
  }
  shown = { block, row };
}

// ---- The deck ----

// A click on a block or a file, or Home: the core winds.
function wind(message) {
  if (tape !== null) core.postMessage(message);
}

// A deck key, with when it came and the sample being heard: the core winds
// from there, and knows whether the same key came a moment before.
function press(key) {
  if (tape === null) return;
  if (key === 'start') {
    wind({ type: 'start' });
    return;
  }
  if (checks) checks.keyPosition = position;
  core.postMessage({ type: 'key', key, moment: performance.now(), heard: position });
}

function wound(result) {
  if (result.block < 0 && result.sample === undefined) return;
  generation = result.generation;
  position = result.sample;
  if (checks) {
    ++checks.windCount;
    checks.lastWind = result.sample;
  }
  if (state === 'ended') showState('stopped');
  showPosition();
}

async function play() {
  if (tape === null) return;
  if (state === 'playing') {
    audio.node.port.postMessage({ type: 'play', playing: false });
    showState('paused');
    return;
  }
  const asked = { tape, state };
  const starting = startAudio();
  const elementPlays = playElement();
  if (!(await starting)) return;
  if (!(await elementPlays)) {
    showMessage('Cannot play here', 'This browser did not let the page play the tape: press Play again.');
    return;
  }
  // Opened, stopped or wound from the end meanwhile: that stands.
  if (tape !== asked.tape || state !== asked.state) return;
  if (state === 'ended') {
    // The player reports the end until the wind's first buffer reaches it:
    // its reports of the old place are not heard, or Playing would turn back
    // to Done while the tape plays again.
    generation = null;
    press('start');
  }
  audio.node.port.postMessage({ type: 'play', playing: true });
  showState('playing');
}

// As a deck's Stop: the tape stays where it is, as after Pause, and a tape
// at its end stays Done; the start is Home's.
function stop() {
  if (tape === null) return;
  if (audio !== null) audio.node.port.postMessage({ type: 'play', playing: false });
  if (state !== 'ended') showState('stopped');
}

// ---- Audio ----

// The first tap or key makes the context, as browsers require, and every
// one resumes it, within the gesture (a touch counts only as it ends); it
// runs at the tape's own rate, or the tape is not played at all.
let audioStarting = null;
let context = null;
// Fetched with the page, so that it plays offline once open.
const workletCode = fetch('player-worklet.js').then((response) => response.blob())
  .then((code) => {
    partReady();
    return URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
  });

function startAudio() {
  if (context !== null) context.resume();
  if (audio !== null) return Promise.resolve(true);
  if (audioStarting === null) audioStarting = makeAudio();
  return audioStarting;
}

async function makeAudio() {
  const sampleRate = tape.survey.sampleRate;
  context = new AudioContext({ sampleRate, latencyHint: 'playback' });
  context.resume();
  if (context.sampleRate !== sampleRate) {
    showMessage('Cannot play here', `This browser runs its audio at ${context.sampleRate} Hz, not at the tape's `
                + `${sampleRate} Hz. Save the WAV file and play that instead.`);
    context.close();
    context = null;
    audioStarting = null;
    return false;
  }
  const output = throughElement ? elementOutput() : context.destination;
  await context.audioWorklet.addModule(await workletCode);
  const node = new AudioWorkletNode(context, 'tape-player', {
    numberOfInputs: 0, outputChannelCount: [1], processorOptions: { testing: checks !== null } });
  node.connect(output);
  node.port.onmessage = receive('player');
  audio = { context, node };
  connectPlayer();
  return true;
}

// ---- Through a media element ----

// Safari on an iPhone or an iPad suspends a page's Web Audio when the
// screen locks, and lets a media element play on.  There the worklet plays
// into a stream that an <audio> element plays, and the lock screen's Media
// Session is the element's.  Everywhere else it plays to the context's
// destination: Chromium plays a stream through a resampler that follows the
// clock, which moves samples by up to two levels and after ten seconds
// stretches the sound until blocks no longer load.  WebKit alone has the
// audio session, and a phone or a tablet a touch screen; under test,
// ?mediaElement asks for the element anywhere.
const throughElement = ('audioSession' in navigator && navigator.maxTouchPoints > 0)
  || (checks !== null && new URLSearchParams(location.search).has('mediaElement'));
let element = null;
// The element pauses this long after the deck, once the stream has played
// out what it holds (a tenth of a second in Chromium): the tape's last
// samples before a pause or its end are heard.
const elementPlaysOut = 1000;
let elementPausing = null;

function elementOutput() {
  const destination = context.createMediaStreamDestination();
  element = new Audio();
  element.srcObject = destination.stream;
  // Paused by the browser, not the deck (a phone does so when its
  // headphones are pulled out): the deck pauses there too, and says so.
  element.addEventListener('pause', () => { if (state === 'playing') play(); });
  return destination;
}

// Asked within the gesture, as a browser requires.  Whether the element
// plays: the player starts only once it does, so that nothing of the tape
// goes into a stream that nothing plays yet.
function playElement() {
  clearTimeout(elementPausing);
  if (element === null) return Promise.resolve(true);
  return element.play().then(() => true, () => false);
}

function pauseElement() {
  if (element === null) return;
  clearTimeout(elementPausing);
  elementPausing = setTimeout(() => element.pause(), elementPlaysOut);
}

// ---- The signal ----

// The signal as the switch and the level stand: a level as the console
// takes it, a whole number from 1 to 100, and full when the field holds no
// number.
function signalAsked() {
  const level = ui.level.value === '' ? 100 : Math.round(Number(ui.level.value));
  return { inverted: ui.invert.checked, level: Number.isFinite(level) ? Math.min(Math.max(level, 1), 100) : 100 };
}

// What the tape open plays: the level test plays each of its files at its
// own level, whatever the level asked for.
function playedSignal(levelTest) {
  const signal = signalAsked();
  return levelTest ? { ...signal, level: 100 } : signal;
}

// Kept across visits; the tape open takes it at the next buffer, where it is.
function signalChanged() {
  const signal = signalAsked();
  if (ui.level.value !== '') ui.level.value = signal.level;
  try {
    localStorage.setItem('tonecast.signal', JSON.stringify(signal));
  } catch (error) {
    // Storage refused (a private window): the signal holds for this visit.
  }
  core.postMessage({ type: 'signal', signal: playedSignal(tape !== null && tape.levelTest) });
}

function restoreSignal() {
  let kept = null;
  try {
    kept = JSON.parse(localStorage.getItem('tonecast.signal'));
  } catch (error) {
    // Nothing readable kept: the signal as the page starts.
  }
  if (kept === null || typeof kept !== 'object') return;
  ui.invert.checked = kept.inverted === true;
  if (Number.isInteger(kept.level)) ui.level.value = kept.level;
  ui.level.value = signalAsked().level;
}

// ---- Recordings of sound ----

// The most of a recording's floats the page holds, every channel
// (web/BrowserSoundDecoder.cpp).
const mostDecoded = 1024 * 1024 * 1024;

// A WAV or FLAC file's samples as the browser decodes them, every channel,
// at the rate and in the channels its header gives; or why it cannot.
async function decodeSound({ bytes, rate, channels }) {
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.buffer);
  } catch (error) {
    return { failure: `the browser cannot decode it (${error.message || error.name})` };
  }
  // As the core bounds what a header states, for a FLAC whose header leaves
  // its length unknown.
  if (decoded.length * channels * 4 > mostDecoded)
    return { failure: `its ${decoded.length} frames decode to more than the 1024 MiB the page holds of a recording` };
  if (decoded.numberOfChannels !== channels || decoded.sampleRate !== rate) {
    return { failure: `the browser decodes it as ${decoded.numberOfChannels} channels at ${decoded.sampleRate} Hz, `
             + `where its header says ${channels} at ${rate} Hz` };
  }
  return { channels: Array.from({ length: channels }, (_, channel) => decoded.getChannelData(channel)) };
}

// ---- Saving ----

// The saver is a worker of its own, made with the page, so that saving
// works offline once the page is open, and never holds up playback.
const saver = new Worker('worker.js');
// The save on its way: the file's name, and when it was asked for.
let saving = null;

// Everything the page fetches at all is fetched by the time both workers
// and the player's code are ready: from then on it works offline.
let readyParts = 0;
function partReady() {
  if (++readyParts === 3 && checks) checks.ready = true;
}

// The most of a WAV the saver holds in memory: its own bound, less the
// header.
const savedInMemory = 1024 * 1024 * 1024 - 44;
// What each button saves: the tape's sound as a WAV, or the CSW and UEF
// files the console's `csw` and `uef` modes make of it.
const saveButtons = [ui.save, ui.saveUef, ui.saveCsw];
const saveLabels = ['Save WAV', 'Save UEF', 'Save CSW'];
const saveKinds = ['wav', 'uef', 'csw'];

function save(kind) {
  if (tape === null || saving) return;
  // Turbo's sound and the signal's are told apart by the name: what the
  // deck plays now, from the start.
  const signal = playedSignal(tape.levelTest);
  const name = savedName(tape.name).replace(/(\.[^.]*)?$/, `${tape.survey.turbo ? '-turbo' : ''}`
    + `${signal.inverted ? '-inverted' : ''}${signal.level !== 100 ? `-${signal.level}` : ''}.${kind}`);
  saving = { name, started: performance.now() };
  for (const button of saveButtons) button.disabled = true;
  saveButtons[saveKinds.indexOf(kind)].textContent = 'Saving…';
  const bytes = tape.bytes.slice().buffer;
  const asked = { type: 'save', name: tape.name, bytes, turbo: tape.turbo, signal, levelTest: tape.levelTest, kind };
  // A WAV too large to hold in memory is written to a file in pieces where
  // the browser allows it; the saver refuses one it cannot write.
  const survey = tape.survey;
  if (kind !== 'wav' || !(survey.lengthKnown && survey.totalSamples > savedInMemory && window.showSaveFilePicker)) {
    saver.postMessage(asked, [bytes]);
    return;
  }
  window.showSaveFilePicker({ suggestedName: name, types: [{ description: 'WAV file', accept: { 'audio/wav': ['.wav'] } }] })
    .then((file) => saver.postMessage({ ...asked, file }, [bytes]),
          () => saved({ cancelled: true }));
}

function saved(result) {
  if (saving === null) return;
  const { name, started } = saving;
  saving = null;
  saveButtons.forEach((button, index) => {
    button.disabled = tape === null;
    button.textContent = saveLabels[index];
  });
  if (result.cancelled) return;
  if (result.refused) {
    if (checks) checks.lastSave = { name, refused: result.refused, milliseconds: performance.now() - started };
    showMessage(`Cannot save ${name}`, result.refused);
    return;
  }
  if (checks) {
    checks.lastSave = { name, size: result.blob ? result.blob.size : result.written, note: result.note,
                        fillMilliseconds: result.milliseconds, milliseconds: performance.now() - started };
  }
  // What the file holds, as the console says it once the file is written.
  if (result.note) showMessage(`Saved ${name}`, result.note);
  if (!result.blob) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(result.blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// ---- Wiring ----

// The core's worker; made anew, with the player's port, after a failure
// that leaves it unusable.
function startCore() {
  if (core !== null) core.terminate();
  core = new Worker('worker.js');
  core.onmessage = receive('core');
  if (audio !== null) connectPlayer();
}

function connectPlayer() {
  const channel = new MessageChannel();
  audio.node.port.postMessage({ type: 'source', port: channel.port1 }, [channel.port1]);
  core.postMessage({ type: 'player', port: channel.port2 }, [channel.port2]);
}

// Every message the page is sent, by its type, with whom it came from: the
// core's worker, the saver, or the player.
const handlers = {
  ready(message, from) {
    if (from === 'saver' || readyParts < 3) partReady();
  },
  opened(message) {
    generation = message.generation;
    if (checks) ++checks.openCount;
    opened(message, ui.tapeName.textContent);
  },
  wound(message) {
    wound(message);
  },
  saved(message) {
    saved(message);
  },
  // A recording of sound, which the core's worker or the saver is opening:
  // the browser decodes it, at its own rate so that nothing is resampled.
  decode(message, from) {
    const asker = from === 'saver' ? saver : core;
    decodeSound(message).then((answer) => {
      asker.postMessage({ type: 'decoded', ...answer }, answer.channels ? answer.channels.map((samples) => samples.buffer) : []);
    });
  },
  failed(message, from) {
    if (checks) checks.failure = message.error;
    const failure = `the page's core failed (${message.error.split('\n')[0]})`;
    if (from === 'saver') {
      saved({ refused: `could not be saved: ${failure}` });
      return;
    }
    const name = ui.tapeName.textContent;
    startCore();
    // The new worker holds no archive to choose from.
    offered = null;
    refused(name, `could not be read: ${failure}`);
  },
  position(message) {
    if (message.generation !== generation) return;
    position = message.position;
    if (message.ended && state === 'playing') showState('ended');
    showPosition();
  },
  record(message) {
    if (checks.recordWaiting) checks.recordWaiting(message);
    checks.recordWaiting = null;
  },
};

function receive(from) {
  return (event) => handlers[event.data.type](event.data, from);
}

// The catalogue's rows shown follow the view, and Tab: the row after the
// focused one (or before it, with Shift) is in the page before the focus
// moves on.
addEventListener('scroll', followSoon, { passive: true });
addEventListener('resize', followSoon);
ui.table.tBodies[0].addEventListener('keydown', (event) => {
  if (event.key !== 'Tab' || rowWindow === null || event.target.dataset.row === undefined) return;
  const index = Number(event.target.dataset.row);
  if (index - rowWindow.first < 2 || rowWindow.end - 1 - index < 2) showRows(index);
});
ui.picture.addEventListener('click', pictureClicked);
ui.picture.addEventListener('pointermove', picturePointed);
ui.picture.addEventListener('pointerdown', picturePointed);
ui.picture.addEventListener('pointerleave', (event) => {
  if (event.pointerType === 'mouse') ui.pointedAt.textContent = '';
});
ui.levelTest.addEventListener('click', () => {
  openLevelTest();
  // Left focused, it would take Space for itself and open the test again.
  ui.levelTest.blur();
});
ui.picker.addEventListener('change', () => {
  if (ui.picker.files.length) openFile(ui.picker.files[0]);
  ui.picker.value = '';
  // Left focused, it would take Space for itself and open the chooser again.
  ui.picker.blur();
});
ui.play.addEventListener('click', play);
ui.stop.addEventListener('click', stop);
saveButtons.forEach((button, index) => button.addEventListener('click', () => save(saveKinds[index])));
ui.turbo.addEventListener('change', turboSwitched);
ui.invert.addEventListener('change', signalChanged);
ui.level.addEventListener('change', signalChanged);
ui.home.addEventListener('click', () => press('start'));
for (const key of ['previousFile', 'previousBlock', 'nextBlock', 'nextFile'])
  ui[key].addEventListener('click', () => press(key));

const keys = { ArrowLeft: 'previousBlock', ArrowRight: 'nextBlock', ArrowUp: 'previousFile', ArrowDown: 'nextFile',
               Home: 'start' };
// The keys the focused element keeps as its own: all of them in a field
// that takes text, Space on a switch (it turns the switch over), Space and
// Enter on a button outside the deck (a zip's tapes).  Anywhere else the
// deck's keys are the deck's, on its buttons and beside its switches too.
function keepsKey(key) {
  const focused = document.activeElement;
  if (focused === null) return false;
  if (focused.isContentEditable || focused instanceof HTMLTextAreaElement || focused instanceof HTMLSelectElement
      || (focused instanceof HTMLInputElement && !['checkbox', 'radio', 'file', 'button'].includes(focused.type)))
    return true;
  if (key === ' ' && focused instanceof HTMLInputElement && focused.type === 'checkbox') return true;
  return (key === ' ' || key === 'Enter') && focused instanceof HTMLButtonElement && !ui.deck.contains(focused);
}

// ↑ and ↓ scroll the page, as they always do, unless the focus is in the
// player or the catalogue: a key meant to scroll never winds a load.
function windsByFile() {
  return ui.player.contains(document.activeElement) || ui.table.contains(document.activeElement);
}

document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || tape === null || keepsKey(event.key)) return;
  if (event.key === 'Enter' && event.target instanceof HTMLTableRowElement && event.target.dataset.file) {
    wind({ type: 'file', file: Number(event.target.dataset.file) });
  } else if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && !windsByFile()) {
    return;
  } else if (keys[event.key]) {
    press(keys[event.key]);
  } else if (event.key === ' ') {
    play();
  } else if (event.key === 'Escape') {
    stop();
  } else {
    return;
  }
  event.preventDefault();
});
// A button acts on Space as the key comes up: Space played or paused
// already.
document.addEventListener('keyup', (event) => {
  if (event.key === ' ' && tape !== null && !keepsKey(event.key)) event.preventDefault();
});

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  ++dragDepth;
  ui.dropZone.hidden = false;
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) ui.dropZone.hidden = true;
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  ui.dropZone.hidden = true;
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});

saver.onmessage = receive('saver');
for (const gesture of ['pointerdown', 'pointerup', 'keydown'])
  document.addEventListener(gesture, () => { if (tape !== null) startAudio(); }, { capture: true });
startCore();
restoreSignal();
showState('empty');
const asked = new URLSearchParams(location.search).get('tape');
let fromDisk = null;
try {
  fromDisk = sessionStorage.getItem(fromDiskKey);
} catch (error) {
  // Storage refused: nothing was kept.
}
if (asked) {
  openUrl(asked);
} else if (new URLSearchParams(location.search).has(levelTestQuery)) {
  openLevelTest();
} else if (fromDisk !== null) {
  showMessage(`Open ${fromDisk} again`, `${fromDisk} was opened from this device, and the page cannot open it `
              + 'by itself after a reload: open it again to play it.');
}
