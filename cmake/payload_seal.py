"""Puts the packed payload after the linked image and seals the file: fills in the seal
that payload_pack.py placed in the image (where the packed bytes lie, the file's size and a
CRC-32 of every byte but the packed bytes, the PE checksum field, the certificate table's
directory entry and the CRC itself). Runs after linking and before any signing; signing
changes only what the CRC leaves out.

  python3 payload_seal.py --exe F.exe --blob F.bin"""

import argparse
import os
import shutil
import pathlib
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from payload_folder import MAX_SETUP_FILE  # noqa: E402

MARK = b"AIQ payload seal"
SEAL_CRC_AT = 16 + 32
PE_CHECKSUM_AT = 4 + 20 + 64
PE_CERT_ENTRY_AT = 4 + 20 + 112 + 4 * 8


def fail(text: str):
    sys.exit(f"payload_seal: {text}")


def included(size: int, excluded: list[tuple[int, int]]):
    """The parts of [0, size) outside the excluded (offset, length) ranges, in order."""
    at = 0
    for start, length in sorted(excluded):
        if start > at:
            yield at, min(start, size)
        at = max(at, start + length)
        if at >= size:
            return
    if at < size:
        yield at, size


def seal(image: bytes, blob_size: int) -> bytes:
    """The image with its seal filled in for packed bytes of blob_size after it; the CRC
    leaves the packed bytes out, so they are not needed here."""
    if image[:2] != b"MZ":
        fail("not a PE image")
    nt = struct.unpack_from("<I", image, 60)[0]
    if image[nt:nt + 6] != b"PE\0\0\x64\x86":
        fail("not an x86-64 PE image")
    if image[nt + PE_CERT_ENTRY_AT:nt + PE_CERT_ENTRY_AT + 8] != bytes(8):
        fail("the image is signed already; seal it before signing")
    at = image.find(MARK)
    if at < 0 or image.find(MARK, at + 1) >= 0:
        fail("the image must hold the seal's mark exactly once")
    blob_offset = len(image)
    data = bytearray(image)
    struct.pack_into("<QQQQ", data, at + 16, blob_offset, blob_size, blob_offset + blob_size, at)
    excluded = [(nt + PE_CHECKSUM_AT, 4), (nt + PE_CERT_ENTRY_AT, 8), (at + SEAL_CRC_AT, 4)]
    crc = 0
    for start, end in included(len(data), excluded):
        crc = zlib.crc32(data[start:end], crc)
    struct.pack_into("<I", data, at + SEAL_CRC_AT, crc)
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--blob", required=True)
    args = ap.parse_args()
    exe, blob = pathlib.Path(args.exe), pathlib.Path(args.blob)
    out = exe.with_name(exe.name + ".sealing")
    size = exe.stat().st_size + blob.stat().st_size
    if size > MAX_SETUP_FILE:
        exe.unlink()  # the next build links and refuses again, rather than finding this image
        fail(f"the setup file would be {size:,} bytes; it must stay under {MAX_SETUP_FILE:,} to be signed: "
             "ship fewer or smaller files")
    # The packed bytes are copied in parts: the step holds the image, never the payload.
    with open(blob, "rb") as source, open(out, "wb") as sink:
        sink.write(seal(exe.read_bytes(), blob.stat().st_size))
        shutil.copyfileobj(source, sink, 1 << 20)
    os.replace(out, exe)


if __name__ == "__main__":
    main()
