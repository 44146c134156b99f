#!/usr/bin/python3
"""Recordings of sound on the web page, and the files it saves besides a WAV,
against the console program, in headless Chromium.

  recording_test.py SITE TONECAST MODEL recordings DEMO
      WAV and FLAC recordings of the demo tape, made by tonecast's own wav
      mode and the cassette model (16-bit mono, 8-bit, 32-bit float, 24-bit
      FLAC in stereo with the tape on the right, 16-bit FLAC, u-law and
      A-law, a zip holding one, and one gzip-compressed): each lists as `tonecast --list REC` lists it, says which
      channel plays as the console does, and its Save WAV is
      `tonecast REC wav` byte for byte
  recording_test.py SITE TONECAST MODEL saves DEMO
      Save UEF and Save CSW of the demo tape, a CSW recording, a 16-bit WAV
      recording of the demo tape and the demo tape under turbo, inverted at
      level 50: the files `tonecast [OPTIONS] TAPE uef|csw` write, their
      headers byte for byte and what their deflate data inflates to
  recording_test.py SITE TONECAST MODEL refusals DEMO
      recordings the console refuses for their rate, their channels or their
      encoding are refused in its words; one it cannot read is refused as a recording
      that cannot be read, for the decoder's own reason
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import page_session
from page_session import Page
from web_page_test import console_catalogue, console_refusal, console_run, console_wav, saving_page, shown_catalogue, words


def model(program, source, out, *options):
    subprocess.run([program, *options, source, out], check=True, capture_output=True, timeout=120)
    return out


def recordings_of(tonecast, cassette_model, demo, work):
    """The demo tape's sound through the cassette model, as a sound card
    records it: each kind of file the page opens, and what plays in it."""
    sound = console_wav(tonecast, demo, work)
    plain = os.path.join(work, "demo-sound.wav")
    with open(plain, "wb") as f:
        f.write(sound)
    made = {
        "demo-16.wav": ("--bits", "16"),
        "demo-8.wav": ("--bits", "8", "--snr", "30"),
        "demo-float.wav": ("--bits", "32", "--rate", "48000", "--invert", "1"),
        "demo-24-stereo.flac": ("--flac", "1", "--bits", "24", "--channels", "2", "--signal-channel", "right"),
        "demo-16.flac": ("--flac", "1", "--bits", "16", "--rate", "22050", "--speed", "3", "--wow", "0.5"),
    }
    paths = [model(cassette_model, plain, os.path.join(work, name), *options) for name, options in made.items()]
    # u-law and A-law, which the console plays too, by sox.
    for encoding in ("u-law", "a-law"):
        paths.append(os.path.join(work, f"demo-{encoding}.wav"))
        subprocess.run(["sox", paths[0], "-e", encoding, paths[-1]], check=True, capture_output=True, timeout=120)
    archive = os.path.join(work, "demo-recording.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(paths[0], "Recordings/demo-16.wav")
    # Inflated by the core as the console's gz reader inflates it.
    compressed = os.path.join(work, "demo-16-gzip.wav")
    with open(paths[0], "rb") as f, gzip.open(compressed, "wb") as out:
        out.write(f.read())
    return paths + [archive, compressed]


def channel_note(tonecast, tape, work):
    """What the console says on standard error of the channel it plays."""
    run = console_run(tonecast, ["--list", tape], work)
    prefix = f"tonecast: {tape}: "
    return [line[len(prefix):] for line in run.stderr.decode().splitlines() if line.startswith(prefix)]


def clear(folder):
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))


def saved(page, downloads, button, name):
    clear(downloads)
    page.element(button).click()
    path = page_session.wait_for_download(downloads, name, timeout=180)
    with open(path, "rb") as f:
        return f.read()


def test_recordings(site, tonecast, cassette_model, demo):
    with saving_page(site) as (page, downloads, work):
        for tape in recordings_of(tonecast, cassette_model, demo, work):
            name = os.path.basename(tape)
            state = page.open_file(tape)
            assert state == "stopped", f"{name}: the page {state}: {page.shown_reason()}"
            expected = [words(line) for line in console_catalogue(tonecast, tape, work)]
            shown = [words(row) for row in shown_catalogue(page)]
            assert shown == expected, (f"{name}: the table holds\n" + "\n".join(shown) + "\nand --list prints\n"
                                       + "\n".join(expected))
            # The last line has the recording's figures: every block read.
            assert expected[-1].startswith("Recording") and "3 of 3 blocks read" in expected[-1], expected[-1]
            notes = [f"{os.path.basename(tape if not name.endswith('.zip') else 'demo-16.wav')}: {note}"
                     for note in channel_note(tonecast, tape, work)]
            shown_note = page.element("#turboNote")
            shown_notes = shown_note.text.splitlines() if shown_note.is_displayed() else []
            assert shown_notes == notes, f"{name}: the page notes {shown_notes}, the console {notes}"
            wav_name = "demo-16.wav" if name.endswith(".zip") else os.path.splitext(name)[0] + ".wav"
            got = saved(page, downloads, "#save", wav_name)
            want = console_wav(tonecast, tape, work)
            assert got == want, f"{name}: the saved WAV ({len(got)} bytes) differs from tonecast's ({len(want)})"
            print(f"{name}: {expected[-1]}; {notes or 'mono'}; its WAV of {len(got)} bytes as the console's")


def console_file(tonecast, tape, mode, work, options=()):
    out = os.path.join(work, f"console.{mode}")
    run = console_run(tonecast, [*options, tape, mode, out], work)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(out, "rb") as f:
        return f.read(), run.stdout.decode()


CSW_HEADER = 0x34
GZIP_HEADER = 10


def check_uef(name, got, want):
    """A gzip stream: the header zlib writes (no name, no time, Unix), and
    the same UEF inflated."""
    assert got[:GZIP_HEADER] == want[:GZIP_HEADER], f"{name}: gzip headers {got[:10].hex()} and {want[:10].hex()}"
    assert gzip.decompress(got) == gzip.decompress(want), f"{name}: the UEFs inflate to different bytes"
    return len(gzip.decompress(got))


def check_csw(name, got, want):
    """The CSW 2 header as written, pulse count and all, then zlib data of
    the same pulses."""
    assert got[:CSW_HEADER] == want[:CSW_HEADER], f"{name}: CSW headers\n{got[:CSW_HEADER].hex()}\n{want[:CSW_HEADER].hex()}"
    assert got[CSW_HEADER:CSW_HEADER + 2] == want[CSW_HEADER:CSW_HEADER + 2], f"{name}: zlib headers differ"
    assert zlib.decompress(got[CSW_HEADER:]) == zlib.decompress(want[CSW_HEADER:]), f"{name}: the pulses differ"
    return len(zlib.decompress(got[CSW_HEADER:]))


def set_signal(page, inverted, level):
    if page.element("#invert").is_selected() != inverted:
        page.element("label.turbo:nth-of-type(2)").click()
    field = page.element("#level")
    field.clear()
    field.send_keys(str(level), "\n")


def test_saves(site, tonecast, cassette_model, demo, recording):
    with saving_page(site) as (page, downloads, work):
        sound = os.path.join(work, "demo-sound.wav")
        with open(sound, "wb") as f:
            f.write(console_wav(tonecast, demo, work))
        wav = model(cassette_model, sound, os.path.join(work, "demo-16.wav"), "--snr", "20", "--invert", "1")
        cases = [(demo, (), ""), (recording, (), ""), (wav, (), ""),
                 (demo, ("--turbo", "--invert", "--level", "50"), "-turbo-inverted-50")]
        for tape, options, suffix in cases:
            name = os.path.basename(tape)
            if options:
                # Turbo opens the tape open again, which settles first.
                before = page.opened()
                page.element("label.turbo").click()
                page.settle(before)
                set_signal(page, True, 50)
            state = page.open_file(tape)
            assert state == "stopped", f"{name}: the page {state}: {page.shown_reason()}"
            stem = os.path.splitext(name)[0] + suffix
            got_uef = saved(page, downloads, "#saveUef", stem + ".uef")
            want_uef, said = console_file(tonecast, tape, "uef", work, options)
            uef_size = check_uef(name, got_uef, want_uef)
            # What the console says of the UEF at its end, the page once saved.
            note = [line for line in said.splitlines() if "kept as single cycles" in line]
            shown = page.text("messageText")
            assert [shown] == note, f"{name}: the page says {shown!r} of its UEF, the console {note}"
            got_csw = saved(page, downloads, "#saveCsw", stem + ".csw")
            want_csw, _ = console_file(tonecast, tape, "csw", work, options)
            pulses = check_csw(name, got_csw, want_csw)
            print(f"{name} {' '.join(options)}: its UEF ({len(got_uef)} bytes, {len(want_uef)} from zlib) inflates to "
                  f"the console's {uef_size} bytes, its CSW ({len(got_csw)}, {len(want_csw)}) to the same "
                  f"{pulses} bytes of pulses")


def write_wav(path, rate, channels, bits=16, frames=4410, tag=1):
    data = bytes(frames * channels * bits // 8)
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


def test_refusals(site, tonecast, cassette_model, demo):
    work = tempfile.mkdtemp()
    try:
        sound = os.path.join(work, "demo-sound.wav")
        with open(sound, "wb") as f:
            f.write(console_wav(tonecast, demo, work))
        # In the console's words: the rate and the channels, and what the
        # rate is checked against, from the header.
        worded = [write_wav(os.path.join(work, "slow.wav"), 4000, 1),
                  write_wav(os.path.join(work, "fast.wav"), 384000, 1),
                  write_wav(os.path.join(work, "three.wav"), 44100, 3),
                  model(cassette_model, sound, os.path.join(work, "slow.flac"), "--flac", "1", "--rate", "4000")]
        for encoding in ("ima-adpcm", "ms-adpcm", "gsm"):
            worded.append(os.path.join(work, f"{encoding}.wav"))
            subprocess.run(["sox", sound, "-r", "8000", "-e", encoding, worded[-1]], check=True, capture_output=True,
                           timeout=120)
        # A RIFF file that is no WAVE, and a FLAC whose frames are noise:
        # unreadable, each for its decoder's own reason.
        riff = os.path.join(work, "video.wav")
        with open(riff, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 100) + b"AVI " + bytes(100))
        noise = os.path.join(work, "noise.flac")
        with open(model(cassette_model, sound, noise, "--flac", "1"), "rb") as f:
            flac = f.read()
        with open(noise, "wb") as f:
            f.write(flac[:42] + bytes(range(256)) * 64)
        with page_session.served(site) as address, page_session.browser() as driver:
            page = Page(driver, address)
            page.load()
            for tape in worded:
                name = os.path.basename(tape)
                reason = console_refusal(tonecast, tape, work).replace(tape, name)
                assert page.open_file(tape) == "refused", f"{name}: the page opened it"
                shown = page.shown_reason()
                assert shown == f"{name}: {reason}", f"{name}: the page says {shown!r}, the console {reason!r}"
                assert page.open_file(demo) == "stopped", f"after {name} the page opens no tape"
                print(f"{name}: refused with the console's reason: {reason}")
            for tape, kind in ((riff, "WAV"), (noise, "FLAC")):
                name = os.path.basename(tape)
                run = console_run(tonecast, ["--list", tape], work)
                said = (run.stdout + run.stderr).decode().strip()
                unreadable = f"{kind} recording that cannot be read: "
                assert page.open_file(tape) == "refused", f"{name}: the page opened it"
                shown = page.shown_reason()
                assert shown.startswith(f"{name}: {unreadable}"), shown
                assert page.open_file(demo) == "stopped", f"after {name} the page opens no tape"
                print(f"{name}: the page says {shown!r}; the console {said.splitlines()[-1]!r}")
    finally:
        shutil.rmtree(work)


def main():
    site, tonecast, cassette_model, case = sys.argv[1:5]
    rest = sys.argv[5:]
    if not os.path.isfile(os.path.join(site, "index.html")):
        page_session.skip(f"no site built in {site} (scripts/web --build)")
    if case == "recordings":
        test_recordings(site, tonecast, cassette_model, rest[0])
    elif case == "saves":
        test_saves(site, tonecast, cassette_model, rest[0], rest[1])
    elif case == "refusals":
        test_refusals(site, tonecast, cassette_model, rest[0])
    else:
        sys.exit(f"no such case: {case}")


if __name__ == "__main__":
    main()
