// The files the page saves, deflated by fflate in the worker that makes
// them (web/BrowserDeflate.cpp): a gzip-compressed UEF, the Z-RLE pulses of
// a CSW.  Linked into the core's loader with --js-library.  A stream's
// output waits here from each push until the core takes it.
/* global mergeInto, LibraryManager, HEAPU8, fflate, BrowserDeflate */

mergeInto(LibraryManager.library, {
  $BrowserDeflate: {
    streams: {},
    nextStream: 1,
  },

  browserDeflateStart__deps: ['$BrowserDeflate'],
  browserDeflateStart: function (gzip, level) {
    const stream = { waiting: [], size: 0 };
    const gave = (bytes) => {
      stream.waiting.push(bytes);
      stream.size += bytes.length;
    };
    // As the console's zlib writes the wrappers at the same level: a gzip
    // header with no time and Unix as its system (core/ZlibDeflate.cpp).
    const options = { level, mtime: 0 };
    stream.deflate = gzip ? new fflate.Gzip(options, gave) : new fflate.Zlib(options, gave);
    const id = BrowserDeflate.nextStream++;
    BrowserDeflate.streams[id] = stream;
    return id;
  },

  browserDeflatePush__deps: ['$BrowserDeflate'],
  browserDeflatePush: function (id, input, size, last) {
    const stream = BrowserDeflate.streams[id];
    // fflate keeps a view of what it is pushed as its window: a copy, which
    // the core's memory growing cannot take from under it.
    stream.deflate.push(HEAPU8.slice(input, input + size), last === 1);
    return stream.size;
  },

  browserDeflateTake__deps: ['$BrowserDeflate'],
  browserDeflateTake: function (id, output) {
    const stream = BrowserDeflate.streams[id];
    let at = output;
    for (const piece of stream.waiting) {
      HEAPU8.set(piece, at);
      at += piece.length;
    }
    stream.waiting = [];
    stream.size = 0;
  },

  browserDeflateEnd__deps: ['$BrowserDeflate'],
  browserDeflateEnd: function (id) {
    delete BrowserDeflate.streams[id];
  },
});
