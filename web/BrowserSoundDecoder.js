// The worker's side of the page's decoder of recordings of sound
// (web/BrowserSoundDecoder.cpp): a file to decode handed to the worker,
// which has the page decode it, and the samples the page decoded, read by
// the core a piece at a time.  Linked into the core's loader with
// --js-library.  The worker keeps them in `tonecastSound`:
//
//   wanted      the file the core asks to be decoded, { bytes, rate, channels }
//   decoded     null until the page answered; then { channels } (a
//               Float32Array each) or { failure } (why the browser refused)
//
// and forgets them before each open of a tape of its own.
/* global mergeInto, LibraryManager, HEAPU8, HEAPF32, TextEncoder, BrowserSound, tonecastSound */

mergeInto(LibraryManager.library, {
  $BrowserSound: {
    failure: function () {
      return new TextEncoder().encode(tonecastSound.decoded.failure);
    },
    // PCM's positive samples divided by 2^(bits - 1), as its negative ones
    // are, leave every one of them within 1/256 of a whole number; divided
    // by one less, as some decoders do, most that are not quiet lie
    // further off, and those that do not come out the same either way.
    // The browser is told by its samples, once for each depth asked.
    scales: {},
    positiveFullScale: function (bits) {
      const { channels } = tonecastSound.decoded;
      const full = 2 ** (bits - 1);
      if (BrowserSound.scales.channels !== channels) BrowserSound.scales = { channels };
      if (BrowserSound.scales[bits] !== undefined) return BrowserSound.scales[bits];
      let scale = full;
      for (const samples of channels) {
        for (let i = 0; i < samples.length && scale === full; ++i) {
          const sample = samples[i];
          if (sample > 0) {
            const whole = sample * full;
            if (Math.abs(whole - Math.round(whole)) > 1 / 256) scale = full - 1;
          }
        }
      }
      BrowserSound.scales[bits] = scale;
      return scale;
    },
  },

  browserSoundWant: function (bytes, size, rate, channels) {
    tonecastSound.wanted = { bytes: HEAPU8.slice(bytes, bytes + size), rate, channels };
  },

  browserSoundState: function () {
    const { decoded } = tonecastSound;
    if (decoded === null) return 0;
    return decoded.failure === undefined ? 1 : 2;
  },

  browserSoundFailureLength__deps: ['$BrowserSound'],
  browserSoundFailureLength: function () {
    return BrowserSound.failure().length;
  },

  browserSoundFailure__deps: ['$BrowserSound'],
  browserSoundFailure: function (into) {
    HEAPU8.set(BrowserSound.failure(), into);
  },

  browserSoundFrames: function () {
    return tonecastSound.decoded.channels[0].length;
  },

  browserSoundPositiveFullScale__deps: ['$BrowserSound'],
  browserSoundPositiveFullScale: function (bits) {
    return BrowserSound.positiveFullScale(bits);
  },

  browserSoundRead: function (frame, count, into) {
    const { channels } = tonecastSound.decoded;
    const stride = channels.length;
    const at = into >> 2;
    if (stride === 1) {
      HEAPF32.set(channels[0].subarray(frame, frame + count), at);
      return;
    }
    for (let channel = 0; channel < stride; ++channel) {
      const samples = channels[channel].subarray(frame, frame + count);
      for (let i = 0; i < samples.length; ++i) HEAPF32[at + i * stride + channel] = samples[i];
    }
  },
});
