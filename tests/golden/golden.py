#!/usr/bin/env python3
"""Golden runs: long scripted headless runs whose outputs are hashed and compared with hashes.txt.

Each *.script file in this folder is one run; its first line "#! OPTIONS" holds the headless options
(--ticks, --text, --screenshot TICK:NAME.png). Every run also writes a trace, an audio log and a WAV.
Screenshots are hashed as decoded pixels (width, height and RGB bytes), so that any valid PNG encoding
of the same picture gives the same hash.

usage: golden.py EXECUTABLE [--update]
"""
import hashlib
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
HASHES = os.path.join(HERE, "hashes.txt")
RUN_TIMEOUT_SECONDS = 60
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # samples per pixel for each colour type


class PngError(Exception):
    pass


def png_chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise PngError("not a PNG file")
    at = len(PNG_SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise PngError("chunk cut short")
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise PngError("bad CRC in " + kind.decode("latin-1"))
        yield kind, body
        at += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, height, stride, bpp):
    rows, prior, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if len(line) != stride:
            raise PngError("image data cut short")
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prior[i]
            up_left = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xFF
            elif kind != 0:
                raise PngError("unknown filter %d" % kind)
        rows.append(bytes(line))
        prior = line
    return rows


def samples(row, depth, count):
    if depth == 8:
        return list(row[:count])
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    return [(row[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def decode_png(data):
    """The picture as (width, height, RGB bytes), whatever the colour type and filters."""
    header, palette, idat = None, b"", b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise PngError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if interlace != 0 or colour not in CHANNELS or (depth != 8 and colour not in (0, 3)):
        raise PngError("unsupported PNG form: depth %d colour type %d interlace %d" % (depth, colour, interlace))
    channels = CHANNELS[colour]
    stride = (width * channels * depth + 7) // 8
    rows = unfilter(zlib.decompress(idat), height, stride, max(1, channels * depth // 8))
    rgb = bytearray()
    for row in rows:
        if colour == 3:
            for index in samples(row, depth, width):
                rgb += palette[3 * index:3 * index + 3]
        elif colour == 0:
            scale = 255 // ((1 << depth) - 1)
            for grey in samples(row, depth, width):
                rgb += bytes([grey * scale] * 3)
        else:
            for x in range(width):
                rgb += row[x * channels:x * channels + 3]
    return width, height, bytes(rgb)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def run_options(script_path):
    with open(script_path, encoding="utf-8") as script:
        first = script.readline()
    if not first.startswith("#! "):
        raise SystemExit("%s: the first line must be '#! OPTIONS'" % script_path)
    return shlex.split(first[3:])


def run_hashes(executable, name, folder):
    """Runs one golden script in `folder`; returns {output name: hash}."""
    script = os.path.join(HERE, name + ".script")
    options = run_options(script)
    command = [executable, "--headless", "--script", script, "--trace", "trace.json",
               "--audio-log", "audio.txt", "--wav", "sound.wav"] + options
    done = subprocess.run(command, cwd=folder, capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
    hashes = {"status": str(done.returncode), "text": sha256(done.stdout)}
    for output in ("trace.json", "audio.txt", "sound.wav"):
        with open(os.path.join(folder, output), "rb") as produced:
            hashes[output] = sha256(produced.read())
    for option, value in zip(options, options[1:]):
        if option == "--screenshot":
            picture = value.split(":", 1)[1]
            with open(os.path.join(folder, picture), "rb") as produced:
                width, height, rgb = decode_png(produced.read())
            hashes[picture] = sha256(b"%dx%d\n" % (width, height) + rgb)
    if done.returncode != 0:
        sys.stderr.write("%s: status %d\n%s" % (name, done.returncode, done.stderr.decode(errors="replace")))
    return hashes


def read_table():
    table = {}
    if os.path.exists(HASHES):
        with open(HASHES, encoding="utf-8") as lines:
            for line in lines:
                if line.strip() and not line.startswith("#"):
                    run, output, value = line.split()
                    table[(run, output)] = value
    return table


def write_table(table):
    with open(HASHES, "w", encoding="utf-8") as out:
        out.write("# run output sha256 (renew with: tests/golden/golden.py build/rebote --update)\n")
        for (run, output), value in sorted(table.items()):
            out.write("%s %s %s\n" % (run, output, value))


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--update"):
        sys.stderr.write(__doc__)
        return 2
    executable, update = os.path.abspath(argv[1]), len(argv) == 3
    names = sorted(f[:-len(".script")] for f in os.listdir(HERE) if f.endswith(".script"))
    found = {}
    for name in names:
        with tempfile.TemporaryDirectory(prefix="rebote_golden_") as folder:
            for output, value in run_hashes(executable, name, folder).items():
                found[(name, output)] = value
    if update:
        write_table(found)
        print("renewed %d hashes of %d runs in %s" % (len(found), len(names), HASHES))
        return 0
    expected = read_table()
    differing = sorted(k for k in set(found) | set(expected) if found.get(k) != expected.get(k))
    for run, output in differing:
        print("%s %s: expected %s, got %s" % (run, output, expected.get((run, output), "nothing"),
                                              found.get((run, output), "nothing")))
    print("golden runs: %d outputs of %d runs checked, %d differ" % (len(found), len(names), len(differing)))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
