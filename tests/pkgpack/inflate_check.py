#!/usr/bin/env python3
"""pkgpack create on 1, 2, 3 and 8 threads, read by an inflater that is not
ours: Python's zlib. Every package must be the same bytes, its section 4
one zlib stream with nothing after it, and its entries the tree's files
byte for byte. The stream is taken apart here from the format tables."""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

BLOCK = 128 * 1024


def entries(stream):
    """(name, data) of every entry of the one package of a stream."""
    magic, length = struct.unpack_from("<II", stream, 0)
    assert magic == 0xBAD0F11E and length == len(stream) - 8, "package header"
    at, found = 8, None
    while at < len(stream):
        kind, size = struct.unpack_from("<HI", stream, at)
        at += 6
        if kind == 4:
            found = stream[at:at + size]
        at += size
    assert found is not None, "no compressed section"
    inflater = zlib.decompressobj(wbits=15)
    data = inflater.decompress(found) + inflater.flush()
    assert inflater.eof, "the zlib stream does not end"
    assert inflater.unused_data == b"", "bytes after the zlib stream"
    result, at = [], 0
    while at < len(data):
        size, name_length = struct.unpack_from("<IH", data, at + 24)
        name = data[at + 30:at + 30 + name_length].decode()
        at += 30 + name_length
        result.append((name, data[at:at + size]))
        at += size
    assert at == len(data), "the last entry is cut short"
    return result


def main():
    pkgpack = sys.argv[1]
    rng = random.Random(30)
    sizes = {"empty": 0, "one": 1, "small": 4000, "block": BLOCK, "blockless1": BLOCK - 1,
             "large": 5 * BLOCK + 17, "noise": 2 * BLOCK + 3}
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        os.mkdir(tree)
        files = {}
        for name, size in sizes.items():
            if name == "noise":   # does not compress: stored blocks
                files[name] = bytes(rng.getrandbits(8) for _ in range(size))
            else:
                files[name] = "".join(rng.choice("router package\n") for _ in range(size)).encode()
            with open(os.path.join(tree, name), "wb") as f:
                f.write(files[name])
        outputs = {}
        for jobs in ("1", "2", "3", "8"):
            out = os.path.join(work, jobs + ".pkg")
            subprocess.run([pkgpack, "create", "-j", jobs, "-o", out, "--name", "py", "--version", "1.0",
                            "--build", "1", tree], check=True)
            with open(out, "rb") as f:
                outputs[jobs] = f.read()
        for jobs, stream in outputs.items():
            assert stream == outputs["1"], "-j %s differs from -j 1" % jobs
        got = entries(outputs["2"])
        assert [name for name, _ in got] == sorted(files), [name for name, _ in got]
        for name, data in got:
            assert data == files[name], name + " differs"
    print("python zlib read %d entries of the same package made with -j 1, 2, 3 and 8" % len(files))


if __name__ == "__main__":
    main()
