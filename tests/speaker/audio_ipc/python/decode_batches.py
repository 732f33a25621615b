"""Decodes the batches written by write_batches with Python's struct module, an
independent reading of the batch layout, and checks every field."""
import struct
import subprocess
import sys

out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
batches = []
at = 0
while at < len(out):
    (n,) = struct.unpack_from("<I", out, at)
    batches.append(out[at + 4 : at + 4 + n])
    at += 4 + n
assert len(batches) == 2, len(batches)
assert len(batches[0]) == 4216, len(batches[0])

k = 0
for batch in batches:
    magic, version, count, reserved = struct.unpack_from("<4sBBH", batch, 0)
    assert (magic, version, reserved) == (b"BVPC", 1, 0), (magic, version, reserved)
    pos = 8
    for _ in range(count):
        source, flags, path, zero, rate, seq, ts, length = struct.unpack_from("<BBBBIQQI", batch, pos)
        pos += 28
        samples = struct.unpack_from("<%dh" % (length // 2), batch, pos)
        pos += length
        mic = k % 2 == 1
        assert source == (1 if mic else 0), source
        assert flags == (0x0B if mic else 0x01), hex(flags)
        assert path == (4 if mic else 0), path
        assert (zero, rate, seq, ts, length) == (0, 16000, 100 + k, 1700000000000 + 32 * k, 1024)
        expected = tuple(((k * 1000 + i) % 65536) - 32768 for i in range(512))
        assert samples == expected, k
        k += 1
    assert pos == len(batch), (pos, len(batch))
assert k == 5, k
print("decoded %d frames in %d batches" % (k, len(batches)))
