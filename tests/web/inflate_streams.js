// Inflates raw deflate streams through web/BrowserInflate.js and fflate, in
// Node.js, as the page's Inflater hands them over: pieces of PIECE bytes,
// the input after a stream's end left unused, the output all taken after
// each piece.  For each file, a line: the file, the stream's state (going,
// ended or failed), the bytes that came out, the input used when it ended
// (else 0) and the SHA-1 of the output.
//
//   node inflate_streams.js WEB PIECE FILE...
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [web, pieceText, ...files] = process.argv.slice(2);
const piece = Number(pieceText);
global.fflate = require(path.join(web, 'node_modules', 'fflate', 'umd', 'index.js'));

// As Emscripten links the library into the core's loader: its functions,
// and $BrowserInflate as BrowserInflate, beside the core's memory.
let library = null;
global.LibraryManager = { library: {} };
global.mergeInto = (into, functions) => { library = functions; };
const memory = new ArrayBuffer(64 << 20);
global.HEAPU8 = new Uint8Array(memory);
global.HEAPU32 = new Uint32Array(memory);
new Function(fs.readFileSync(path.join(web, 'BrowserInflate.js'), 'utf8'))();
global.BrowserInflate = library.$BrowserInflate;

const usedAt = 0;
const inputAt = 64;
const outputAt = 1 << 20;
const room = 1 << 20;

function inflate(data) {
  const stream = library.browserInflateStart();
  let fed = 0;
  let produced = 0;
  const hash = crypto.createHash('sha1');
  let state = 0;
  while (fed < data.length && state === 0) {
    const size = Math.min(piece, data.length - fed);
    HEAPU8.set(data.subarray(fed, fed + size), inputAt);
    state = library.browserInflatePush(stream, inputAt, size, usedAt);
    fed += HEAPU32[usedAt >> 2];
    for (let taken; (taken = library.browserInflateTake(stream, outputAt, room)) > 0; produced += taken)
      hash.update(HEAPU8.subarray(outputAt, outputAt + taken));
  }
  library.browserInflateEnd(stream);
  return [['going', 'ended', 'failed'][state], produced, state === 1 ? fed : 0, hash.digest('hex')];
}

for (const file of files) console.log([file, ...inflate(fs.readFileSync(file))].join(' '));
