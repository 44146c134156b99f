#!/usr/bin/python3
# Reads a WAV file with Python's own wave module, which knows nothing of
# tonecast, and prints on one line what it finds: channels, bytes per sample,
# sample rate, compression, the number of samples the header states, and the
# size the RIFF chunk states.  Writes the samples it can read to SAMPLES.
import struct
import sys
import wave

path, samples_path = sys.argv[1], sys.argv[2]
with open(path, 'rb') as raw:
    riff_size = struct.unpack('<I', raw.read(8)[4:8])[0]
with wave.open(path, 'rb') as wav, open(samples_path, 'wb') as samples:
    # In pieces: a header may state far more than the file holds.
    while True:
        piece = wav.readframes(1 << 16)
        if not piece:
            break
        samples.write(piece)
    print(wav.getnchannels(), wav.getsampwidth(), wav.getframerate(), wav.getcomptype(), wav.getnframes(),
          'riff', riff_size)
