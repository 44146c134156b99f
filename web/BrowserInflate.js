// The deflate data of the page's gzip and zlib streams, inflated by fflate
// in the worker that runs the core, as the core's Inflater pulls it
// (web/BrowserInflate.cpp reads the wrapper around it).  Linked into the
// core's loader with --js-library: the core calls these functions directly.
//
// Each stream is an fflate streaming Inflate, handed the data a piece at a
// time, whose output waits here until the core takes it.  What comes out is
// what zlib gives for the same input, to the byte: fflate checks less than
// zlib does, so each block's header, and each code of a block of the fixed
// codes, is checked here first as zlib checks it; a stored block is given
// out as its bytes come, as zlib gives it; and what fflate inflated before
// damage it found is taken from its window.
//
// This reads fflate's streaming state as fflate 0.8.4 (the version
// web/package-lock.json pins) keeps it: `s.f` set when the block begun last
// is the stream's last, `s.l` the code table of the block being read (none
// between blocks), `s.p` the bit reached in `p`, the input not yet used up,
// and `s.b` the end of the output in `o`, the window.  `s.f` is set as each
// block ends, which is watched to check the next block before fflate reads
// on into it.
//
// Emscripten makes $BrowserInflate the loader's BrowserInflate.
/* global mergeInto, LibraryManager, HEAPU8, HEAPU32, fflate, BrowserInflate */

mergeInto(LibraryManager.library, {
  $BrowserInflate: {
    streams: {},
    nextStream: 1,
    // The fixed codes, made when first needed.
    fixedCodeTables: null,

    // What push() says of the stream, as BrowserInflate.cpp reads it.
    going: 0,
    ended: 1,
    failed: 2,

    // What a look at a block's header finds.
    damaged: 'damaged',
    unfinished: 'unfinished',
    sound: 'sound',

    start: function () {
      const stream = {
        inflate: new fflate.Inflate((bytes) => BrowserInflate.gave(stream, bytes)),
        waiting: [],
        waitingSize: 0,
        // All that fflate has given, and where the data is found damaged by
        // a check it does not make: nothing from there on is given out.
        out: 0,
        limit: Infinity,
        // Bytes of the stored block being read that were given out before
        // fflate had all of the block, and are dropped from what it gives.
        storedGiven: 0,
        // The block of the fixed codes being checked: the bit its next code
        // starts at and the output up to there, counted from the start.
        fixed: null,
        // Where in the data `inflate.p` starts, and the end of the window
        // as the push under way began.
        pFrom: 0,
        pushB: 0,
        // The bit where the header of the stored block being read starts.
        storedAt: -1,
      };
      stream.inflate.s = BrowserInflate.watched(stream, stream.inflate.s);
      const id = BrowserInflate.nextStream++;
      BrowserInflate.streams[id] = stream;
      return id;
    },

    gave: function (stream, bytes) {
      const kept = Math.max(0, Math.min(bytes.length, stream.limit - stream.out));
      stream.out += bytes.length;
      const dropped = Math.min(stream.storedGiven, kept);
      stream.storedGiven -= dropped;
      BrowserInflate.give(stream, bytes.subarray(dropped, kept));
    },

    give: function (stream, bytes) {
      if (!bytes.length) return;
      stream.waiting.push(bytes);
      stream.waitingSize += bytes.length;
    },

    // fflate's state object with its last-block flag watched: set while no
    // code table is held, a block other than the last has just ended, and
    // the next one is looked at before fflate reads it.  A damaged one ends
    // the push with an error.
    watched: function (stream, state) {
      const fields = Object.assign({}, state);
      let last = fields.f;
      delete fields.f;
      return Object.defineProperty(fields, 'f', {
        enumerable: true,
        get: () => last,
        set: (value) => {
          last = value;
          if (fields.l || value) return;
          const out = stream.out + fields.b - stream.pushB;
          if (BrowserInflate.atBlock(stream, stream.inflate.p, fields.p, out).verdict === BrowserInflate.damaged)
            throw new Error('damaged block header');
        },
      });
    },

    // `size` bytes of deflate data at `input` in the core's memory: the
    // stream's state afterwards, and the count of them used up at
    // HEAPU32[used / 4] (all of them unless the stream ended among them).
    push: function (id, input, size, used) {
      const stream = BrowserInflate.streams[id];
      const inflate = stream.inflate;
      const bytes = HEAPU8.slice(input, input + size);
      HEAPU32[used >> 2] = size;
      // A stored block whose lengths were found sound need not be looked at
      // again while its bytes come.
      const header = stream.pFrom * 8 + (inflate.s.p || 0);
      if (!inflate.s.l && header !== stream.storedAt) {
        const data = BrowserInflate.joined(inflate.p, bytes);
        if (BrowserInflate.atBlock(stream, data, inflate.s.p || 0, stream.out).verdict === BrowserInflate.damaged)
          return BrowserInflate.failed;
      } else if (stream.fixed) {
        BrowserInflate.checkFixedCodes(stream, BrowserInflate.joined(inflate.p, bytes));
      }
      const before = { s: Object.assign({}, inflate.s), p: inflate.p, o: inflate.o };
      stream.pushB = before.s.b || 0;
      try {
        inflate.push(bytes);
      } catch (error) {
        BrowserInflate.gaveBeforeDamage(stream, before, bytes);
        return BrowserInflate.failed;
      }
      stream.pFrom += before.p.length + bytes.length - inflate.p.length;
      if (stream.limit !== Infinity) return BrowserInflate.failed;
      const state = inflate.s;
      if (state.f && !state.l) {
        // The trailer starts at the byte after the last block's last bit.
        HEAPU32[used >> 2] = Math.max(0, size - (inflate.p.length - (state.p ? 1 : 0)));
        return BrowserInflate.ended;
      }
      if (!state.l) {
        const next = BrowserInflate.atBlock(stream, inflate.p, state.p, stream.out);
        if (next.verdict === BrowserInflate.damaged) return BrowserInflate.failed;
        if (next.stored) {
          stream.storedAt = stream.pFrom * 8 + state.p;
          const have = Math.min(next.stored.length, inflate.p.length - next.stored.from);
          if (have > stream.storedGiven) {
            BrowserInflate.give(stream, inflate.p.slice(next.stored.from + stream.storedGiven, next.stored.from + have));
            stream.storedGiven = have;
          }
        }
      }
      return BrowserInflate.going;
    },

    // fflate lost what the failed push gave before the damage, having first
    // written it into the window past the end it had.  The push is made
    // again from the state before it, twice, into windows filled past that
    // end with 0x00 and with 0xFF, each with room enough that fflate never
    // moves to a larger one: the bytes it wrote are where the two agree.
    gaveBeforeDamage: function (stream, before, bytes) {
      const inflate = stream.inflate;
      const from = stream.pushB;
      // A stored block gives a byte for each byte, a match at most 258 for
      // two bits; fflate keeps 128 KiB spare past what it writes.
      const room = from + 131072 + before.p.length + 1032 * (bytes.length + 8);
      const windows = [0x00, 0xff].map((fill) => {
        const window = new Uint8Array(room).fill(fill, from);
        window.set(before.o.subarray(0, from));
        inflate.s = BrowserInflate.watched(stream, before.s);
        inflate.p = before.p;
        inflate.o = window;
        try {
          inflate.push(bytes);
        } catch (error) {
          return window;
        }
        return null;
      });
      if (windows.includes(null)) return;
      let end = from;
      while (end < room && windows[0][end] === windows[1][end]) ++end;
      BrowserInflate.gave(stream, windows[0].slice(from, end));
    },

    joined: function (a, b) {
      if (!a.length) return b;
      const both = new Uint8Array(a.length + b.length);
      both.set(a);
      both.set(b, a.length);
      return both;
    },

    // The block whose header starts at bit `at` of `data` (which starts
    // where `inflate.p` does), after `out` bytes of output.  A block of the
    // fixed codes is checked from there on as far as the data goes.
    atBlock: function (stream, data, at, out) {
      const block = BrowserInflate.examine(data, at);
      if (block.fixedFrom !== undefined) {
        stream.fixed = { at: stream.pFrom * 8 + block.fixedFrom, out };
        BrowserInflate.checkFixedCodes(stream, data);
      }
      return block;
    },

    // The header of the block at bit `at` of `data`, checked as zlib checks
    // it, as far as the data goes: damaged as soon as what is there shows
    // it, unfinished while more is needed to tell, else sound; with where a
    // stored block's bytes start and how many there are, or the bit where a
    // block of the fixed codes starts its codes.
    examine: function (data, at) {
      const reader = BrowserInflate.bitReader(data, at);
      // Past the bit that marks the last block.
      reader.bits(1);
      const type = reader.bits(2);
      if (type < 0) return { verdict: BrowserInflate.unfinished };
      if (type === 3) return { verdict: BrowserInflate.damaged };
      if (type === 1) return { verdict: BrowserInflate.sound, fixedFrom: reader.at };
      if (type === 0) {
        reader.toByte();
        const length = reader.bits(16);
        const complement = reader.bits(16);
        if (complement < 0) return { verdict: BrowserInflate.unfinished };
        if ((length ^ 0xffff) !== complement) return { verdict: BrowserInflate.damaged };
        return { verdict: BrowserInflate.sound, stored: { from: reader.at >> 3, length } };
      }
      return { verdict: BrowserInflate.examineCodes(reader) };
    },

    // A dynamic block's code lengths, and the codes they make.
    examineCodes: function (reader) {
      const literals = reader.bits(5) + 257;
      const distances = reader.bits(5) + 1;
      const lengthCodes = reader.bits(4) + 4;
      if (lengthCodes < 4) return BrowserInflate.unfinished;
      if (literals > 286 || distances > 30) return BrowserInflate.damaged;
      const order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
      const lengthCodeLengths = new Array(19).fill(0);
      for (let i = 0; i < lengthCodes; ++i) {
        const length = reader.bits(3);
        if (length < 0) return BrowserInflate.unfinished;
        lengthCodeLengths[order[i]] = length;
      }
      // The code of the code lengths must be complete; with no code at all,
      // zlib reads every length as 0, a bit each.
      const lengthCode = BrowserInflate.code(lengthCodeLengths);
      if (lengthCode.longest > 0 && lengthCode.left !== 0) return BrowserInflate.damaged;
      const lengths = [];
      while (lengths.length < literals + distances) {
        const symbol = lengthCode.longest > 0 ? reader.symbol(lengthCode) : Math.min(reader.bits(1), 0);
        if (symbol < 0) return BrowserInflate.unfinished;
        if (symbol < 16) {
          lengths.push(symbol);
          continue;
        }
        const repeat = reader.bits([2, 3, 7][symbol - 16]);
        if (repeat < 0) return BrowserInflate.unfinished;
        if (symbol === 16 && lengths.length === 0) return BrowserInflate.damaged;
        const count = repeat + (symbol === 18 ? 11 : 3);
        if (lengths.length + count > literals + distances) return BrowserInflate.damaged;
        const value = symbol === 16 ? lengths[lengths.length - 1] : 0;
        for (let i = 0; i < count; ++i) lengths.push(value);
      }
      if (lengths[256] === 0) return BrowserInflate.damaged;
      // A code may not ask for more codes than there are, nor leave some
      // over unless it is a single code of one bit; distances may have no
      // code at all.
      const fits = (code) => code.longest === 0 || code.left === 0 || (code.left > 0 && code.longest === 1);
      return fits(BrowserInflate.code(lengths.slice(0, literals))) && fits(BrowserInflate.code(lengths.slice(literals)))
        ? BrowserInflate.sound : BrowserInflate.damaged;
    },

    // Follows the codes of the block of fixed codes being checked, as far as
    // `data` (which starts where `inflate.p` does) goes: at its end the
    // check is over; at a code zlib refuses (lengths 286 and 287, distances
    // 30 and 31), nothing from there on is given out.
    checkFixedCodes: function (stream, data) {
      const fixed = stream.fixed;
      const codes = BrowserInflate.fixedCodes();
      const reader = BrowserInflate.bitReader(data, fixed.at - stream.pFrom * 8);
      for (;;) {
        const symbol = reader.symbol(codes.literals);
        if (symbol < 0) return;
        if (symbol === 256) {
          stream.fixed = null;
          return;
        }
        let refused = symbol > 285;
        let length = 1;
        if (symbol > 256 && !refused) {
          const index = symbol - 257;
          const extra = reader.bits(codes.lengthExtra[index]);
          if (extra < 0) return;
          const distance = reader.symbol(codes.distances);
          if (distance < 0) return;
          refused = distance > 29;
          if (!refused && reader.bits(distance < 4 ? 0 : (distance >> 1) - 1) < 0) return;
          length = codes.lengthBase[index] + extra;
        }
        if (refused) {
          stream.limit = Math.min(stream.limit, fixed.out);
          stream.fixed = null;
          return;
        }
        fixed.at = stream.pFrom * 8 + reader.at;
        fixed.out += length;
      }
    },

    fixedCodes: function () {
      if (!BrowserInflate.fixedCodeTables) {
        const literals = new Array(288).fill(8, 0, 144).fill(9, 144, 256).fill(7, 256, 280).fill(8, 280);
        const lengthExtra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
        const lengthBase = [3];
        for (let i = 1; i < 28; ++i) lengthBase[i] = lengthBase[i - 1] + (1 << lengthExtra[i - 1]);
        lengthBase[28] = 258;
        BrowserInflate.fixedCodeTables = {
          literals: BrowserInflate.code(literals),
          distances: BrowserInflate.code(new Array(32).fill(5)),
          lengthExtra,
          lengthBase,
        };
      }
      return BrowserInflate.fixedCodeTables;
    },

    // The canonical code of a set of lengths: how many codes there are of
    // each length, the symbols in code order, the longest length, and how
    // many codes of the longest possible length are left over (negative
    // when the lengths ask for more codes than there are).
    code: function (lengths) {
      const count = new Array(16).fill(0);
      for (const length of lengths) ++count[length];
      let left = 1;
      let longest = 0;
      for (let length = 1; length < 16; ++length) {
        left = left * 2 - count[length];
        if (count[length]) longest = length;
      }
      const next = [0, 0];
      for (let length = 1; length < 15; ++length) next[length + 1] = next[length] + count[length];
      const symbols = [];
      lengths.forEach((length, symbol) => {
        if (length) symbols[next[length]++] = symbol;
      });
      return { count, symbols, left, longest };
    },

    bitReader: function (data, start) {
      const end = data.length * 8;
      return {
        at: start,
        // `n` bits, least significant first, as deflate packs them; -1 when
        // the data ends first.
        bits(n) {
          if (this.at + n > end) {
            this.at = end + 1;
            return -1;
          }
          let value = 0;
          for (let i = 0; i < n; ++i, ++this.at) value |= ((data[this.at >> 3] >> (this.at & 7)) & 1) << i;
          return value;
        },
        toByte() {
          if (this.at <= end) this.at = (this.at + 7) & ~7;
        },
        // A symbol of a canonical code, whose codes are packed from their
        // first bit: -1 when the data ends first.
        symbol(code) {
          let value = 0;
          let first = 0;
          let index = 0;
          for (let length = 1; length < 16; ++length) {
            const bit = this.bits(1);
            if (bit < 0) return -1;
            value |= bit;
            const count = code.count[length];
            if (value - first < count) return code.symbols[index + value - first];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
          }
          return -1;
        },
      };
    },
  },

  browserInflateStart__deps: ['$BrowserInflate'],
  browserInflateStart: function () {
    return BrowserInflate.start();
  },

  browserInflatePush__deps: ['$BrowserInflate'],
  browserInflatePush: function (stream, input, size, used) {
    return BrowserInflate.push(stream, input, size, used);
  },

  browserInflateWaiting__deps: ['$BrowserInflate'],
  browserInflateWaiting: function (stream) {
    return BrowserInflate.streams[stream].waitingSize;
  },

  browserInflateTake__deps: ['$BrowserInflate'],
  browserInflateTake: function (stream, output, room) {
    const taken = BrowserInflate.streams[stream];
    let given = 0;
    while (given < room && taken.waiting.length) {
      const piece = taken.waiting[0];
      const n = Math.min(piece.length, room - given);
      HEAPU8.set(piece.subarray(0, n), output + given);
      given += n;
      if (n === piece.length) taken.waiting.shift();
      else taken.waiting[0] = piece.subarray(n);
    }
    taken.waitingSize -= given;
    return given;
  },

  browserInflateEnd__deps: ['$BrowserInflate'],
  browserInflateEnd: function (stream) {
    delete BrowserInflate.streams[stream];
  },
});
