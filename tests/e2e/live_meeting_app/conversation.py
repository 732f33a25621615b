"""A two-voice conversation made with espeak-ng: short utterances of two speakers in
turn, separated by silences long enough for the speech-to-text stand-in to end each
turn, written as one 48 kHz stereo WAV for paplay.

  make_conversation(folder, utterances) -> (wav path, [(start s, end s) of each utterance])

The spans are where each utterance is audible in the file, espeak-ng's own leading and
trailing silence left out.
"""

from __future__ import annotations

import array
import subprocess
import wave
from pathlib import Path

RATE = 48000
# Before the first utterance, between two of them, and after the last.
LEAD_S = 1.0
GAP_S = 1.6
TAIL_S = 1.5

UTTERANCES = [
    ("en-us", "Good morning shall we look at the release plan for this week."),
    ("en-gb", "Yes the build is green and the installer is ready for testing."),
    ("en-us", "Then we ship on Thursday after the last review."),
    ("en-gb", "I will write the notes and send them to the team."),
    ("en-us", "Thank you that is everything for today."),
    ("en-gb", "Great see you tomorrow."),
]


def _speech(folder: Path, index: int, voice: str, text: str) -> bytes:
    raw = folder / f"utterance{index}.wav"
    # No commas: a pause inside an utterance must stay well under the stand-in's turn end.
    subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", str(raw), text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    resampled = folder / f"utterance{index}.s16"
    subprocess.run(["sox", str(raw), "-r", str(RATE), "-c", "2", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", str(resampled)], check=True)
    return resampled.read_bytes()


def _voiced(pcm: bytes, threshold: int = 300) -> tuple[float, float]:
    """The first and last instant (s) of `pcm` (16-bit stereo) louder than `threshold`."""
    samples = array.array("h", pcm)
    loud = [i for i in range(0, len(samples), 2) if abs(samples[i]) >= threshold]
    return loud[0] / 2 / RATE, (loud[-1] / 2 + 1) / RATE


def _silence(seconds: float) -> bytes:
    return bytes(int(RATE * seconds) * 4)


def make_conversation(folder: Path, utterances=UTTERANCES) -> tuple[Path, list[tuple[float, float]]]:
    folder.mkdir(parents=True, exist_ok=True)
    pcm = bytearray(_silence(LEAD_S))
    spans = []
    for index, (voice, text) in enumerate(utterances):
        if index:
            pcm += _silence(GAP_S)
        offset = len(pcm) / (RATE * 4)
        speech = _speech(folder, index, voice, text)
        first, last = _voiced(speech)
        pcm += speech
        spans.append((offset + first, offset + last))
    pcm += _silence(TAIL_S)
    out = folder / "conversation.wav"
    with wave.open(str(out), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(pcm))
    return out, spans
