#!/usr/bin/env python3
"""An independent reader of a floppy set, written from the format table.

read_floppy_set.py DIR STREAM [--images] [--iso]

Checks every part file DIR/tarvolin.tNN against the layout: the 32-byte
header, whole groups of blocks, each block's CRC-32 (zlib.crc32), the
parity block of each group, zero filler, the file's exact size, and the
joined data equal to STREAM. With --images, each DIR/diskN.img is checked
with mtools and by its raw bytes; with --iso, DIR/tarvolin.iso by its
ISO 9660 directory. Prints one summary line; exits 1 with the first fault.
"""
import os
import struct
import subprocess
import sys
import zlib

MAGIC = 0x72847299
FLOPPY_BYTES = 1474560


def fail(text):
    print("FAULT: " + text)
    sys.exit(1)


def read_part(path, index, expected_total):
    data = open(path, "rb").read()
    if len(data) < 32:
        fail(f"{path}: no header")
    (magic, data_bytes, total, number, count, block, group_blocks,
     parity) = struct.unpack_from("<IIIHHHHH", data, 0)
    if magic != MAGIC or data[0:4] != bytes([0x99, 0x72, 0x84, 0x72]):
        fail(f"{path}: magic {magic:#x}")
    if data[22:32] != bytes(10):
        fail(f"{path}: reserved bytes not zero")
    if number != index or total != expected_total:
        fail(f"{path}: part {number}, total {total}")
    if block != 4096 or group_blocks != 16 or parity not in (0, 1):
        fail(f"{path}: layout {block}/{group_blocks}/{parity}")
    payload = block - 4
    data_blocks = group_blocks - parity
    groups = -(-data_bytes // (data_blocks * payload))
    if len(data) != 32 + groups * group_blocks * block:
        fail(f"{path}: {len(data)} bytes for {groups} groups")
    carried = bytearray()
    for g in range(groups):
        payloads = []
        for b in range(group_blocks):
            at = 32 + (g * group_blocks + b) * block
            body = data[at:at + payload]
            (crc,) = struct.unpack_from("<I", data, at + payload)
            if crc != zlib.crc32(body):
                fail(f"{path}: group {g} block {b}: CRC")
            payloads.append(body)
        if parity:
            xor = 0
            for body in payloads[:-1]:
                xor ^= int.from_bytes(body, "little")
            if xor.to_bytes(payload, "little") != payloads[-1]:
                fail(f"{path}: group {g}: parity")
        for body in payloads[:data_blocks]:
            carried += body
    if any(carried[data_bytes:]):
        fail(f"{path}: filler not zero")
    return bytes(carried[:data_bytes]), count, parity, groups


def check_image(directory, index, part_path):
    image = os.path.join(directory, f"disk{index + 2}.img")
    raw = open(image, "rb").read()
    if len(raw) != FLOPPY_BYTES:
        fail(f"{image}: {len(raw)} bytes")
    # The BIOS parameter block of a 1.44 MB floppy.
    (sector, cluster, reserved, fats, roots, sectors, media, fat_sectors,
     track, heads) = struct.unpack_from("<HBHBHHBHHH", raw, 11)
    if (sector, cluster, reserved, fats, roots, sectors, media, fat_sectors,
            track, heads) != (512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2):
        fail(f"{image}: parameter block")
    if raw[43:54] != b"NO NAME    " or raw[54:62] != b"FAT12   ":
        fail(f"{image}: label {raw[43:54]!r}, type {raw[54:62]!r}")
    if raw[510:512] != b"\x55\xaa":
        fail(f"{image}: boot signature")
    # The root directory follows the two FATs.
    root = (1 + 2 * 9) * 512
    entry = raw[root:root + 32]
    name = f"TARVOLINT{index:02d}".encode()
    if entry[0:11] != name[:8] + name[8:] or entry[12] != 0x18:
        fail(f"{image}: first directory entry {entry[0:13]!r}")
    (size,) = struct.unpack_from("<I", entry, 28)
    if size != os.path.getsize(part_path) or raw[root + 32] != 0:
        fail(f"{image}: entry size {size}, or a second entry")
    mtools = {"MTOOLS_SKIP_CHECK": "1", **os.environ}
    minfo = subprocess.run(["minfo", "-i", image, "::"], capture_output=True, text=True, env=mtools)
    for line in ("sector size: 512 bytes", "small size: 2880 sectors", "media descriptor byte: 0xf0",
                 'disk type="FAT12   "'):
        if line not in minfo.stdout:
            fail(f"{image}: minfo lacks {line!r}")
    mdir = subprocess.run(["mdir", "-b", "-i", image, "::"], capture_output=True, text=True, env=mtools)
    if mdir.stdout.split() != [f"::/tarvolin.t{index:02d}"]:
        fail(f"{image}: mdir {mdir.stdout!r}")
    mtype = subprocess.run(["mtype", "-i", image, f"::tarvolin.t{index:02d}"], capture_output=True, env=mtools)
    if mtype.stdout != open(part_path, "rb").read():
        fail(f"{image}: mtype differs from the part file")


def check_iso(directory, stream):
    iso = open(os.path.join(directory, "tarvolin.iso"), "rb").read()
    pvd = iso[16 * 2048:17 * 2048]
    if pvd[0:6] != b"\x01CD001":
        fail("tarvolin.iso: no primary volume descriptor")
    (root_extent,) = struct.unpack_from("<I", pvd, 156 + 2)
    (root_size,) = struct.unpack_from("<I", pvd, 156 + 10)
    at, end = root_extent * 2048, root_extent * 2048 + root_size
    while at < end:
        length = iso[at]
        if length == 0:
            at = (at // 2048 + 1) * 2048
            continue
        (extent,) = struct.unpack_from("<I", iso, at + 2)
        (size,) = struct.unpack_from("<I", iso, at + 10)
        name = iso[at + 33:at + 33 + iso[at + 32]]
        if name.split(b";")[0] == b"TARVOLIN.TPK":
            if iso[extent * 2048:extent * 2048 + size] != stream:
                fail("tarvolin.iso: TARVOLIN.TPK differs from the stream")
            return
        at += length
    fail("tarvolin.iso: no TARVOLIN.TPK in the root")


def main():
    directory, stream_path = sys.argv[1], sys.argv[2]
    stream = open(stream_path, "rb").read()
    joined = b""
    count, index, parity, shape = 1, 0, None, []
    while index < count:
        path = os.path.join(directory, f"tarvolin.t{index:02d}")
        data, count, part_parity, groups = read_part(path, index, len(stream))
        if parity is not None and part_parity != parity:
            fail(f"{path}: parity {part_parity}")
        parity = part_parity
        if "--images" in sys.argv:
            check_image(directory, index, path)
        joined += data
        shape.append(f"{len(data)}/{groups}")
        index += 1
    if os.path.exists(os.path.join(directory, f"tarvolin.t{count:02d}")):
        fail(f"a part beyond the {count} of the set")
    if joined != stream:
        fail("the joined data differ from the stream")
    if "--iso" in sys.argv:
        check_iso(directory, stream)
    print(f"parts={count} parity={parity} shape={' '.join(shape)}")


main()
