#ifndef TONECAST_WEB_BROWSERSOUNDDECODER_H
#define TONECAST_WEB_BROWSERSOUNDDECODER_H

// The page's decoder of recordings of sound (SoundFile's, in
// web/BrowserSoundDecoder.cpp): the browser decodes a WAV or a FLAC file
// apart from the core, on the page, at the file's own rate.  An open of a
// recording it has not decoded yet hands the file's bytes to the worker
// (web/BrowserSoundDecoder.js) and fails; once the page has decoded them,
// the same open succeeds on the samples the worker holds.

// Whether the last open failed for want of the browser's decode, the bytes
// to decode handed over; cleared by forgetSoundToDecode().
bool soundAwaitsDecoding();
void forgetSoundToDecode();

#endif
