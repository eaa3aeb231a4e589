"""Checks of payload_pack.py's cuts and stream: blocks of equal estimated cost, the stream
read in parts across files, and a folder packed into blocks of equal cost that unpack (with
liblzma, through the x86 filter where the table says so) to the files' bytes.
Run by CTest (PayloadGenerator.CostCutsAndStream)."""

import pathlib
import random
import re
import subprocess
import sys
import tempfile
import unittest
import lzma

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import payload_pack as pack  # noqa: E402

STEP = pack.COST_STEP


class CutsByCost(unittest.TestCase):
    def test_cuts(self):
        cases = [
            # (step costs, stream size, blocks, expected block sizes)
            ([1.0] * 8, 8 * STEP, 2, [4 * STEP, 4 * STEP]),
            ([1.0] * 8, 8 * STEP, 4, [2 * STEP] * 4),
            # The first half costs three times as much: the first block takes less of the stream.
            ([3.0] * 4 + [1.0] * 4, 8 * STEP, 2, [round(8 / 3 * STEP), 8 * STEP - round(8 / 3 * STEP)]),
            # A short last step.
            ([1.0, 1.0, 0.5], 2 * STEP + STEP // 2, 1, [2 * STEP + STEP // 2]),
            # More blocks than the cost can tell apart inside one step still gives whole, non-empty blocks.
            ([1.0], 100, 3, [33, 34, 33]),
            ([5.0, 0.0, 0.0, 5.0], 4 * STEP, 2, [STEP, 3 * STEP]),
        ]
        for costs, size, blocks, want in cases:
            with self.subTest(costs=costs, blocks=blocks):
                got = pack.cuts_by_cost(costs, size, blocks)
                self.assertEqual(sum(got), size)
                self.assertTrue(all(n > 0 for n in got))
                self.assertEqual(got, want)


class StreamRead(unittest.TestCase):
    def test_any_range_across_files(self):
        rng = random.Random(7)
        with tempfile.TemporaryDirectory() as d:
            paths, whole = [], b""
            for i, n in enumerate([0, 5, pack.PART + 3, 0, 1, 2 * pack.PART]):
                data = rng.randbytes(n)
                p = pathlib.Path(d) / f"f{i}"
                p.write_bytes(data)
                paths.append(p)
                whole += data
            stream = pack.Stream(paths)
            self.assertEqual(stream.size, len(whole))
            for start, length in [(0, len(whole)), (0, 0), (4, 3), (5, pack.PART + 4), (len(whole) - 1, 1),
                                  *[(s, rng.randrange(len(whole) - s + 1)) for s in rng.sample(range(len(whole)), 20)]]:
                parts = list(stream.read(start, length))
                self.assertTrue(all(0 < len(p) <= pack.PART for p in parts))
                self.assertEqual(b"".join(parts), whole[start:start + length], (start, length))


class PackedByCost(unittest.TestCase):
    def test_blocks_unpack_to_the_files(self):
        with tempfile.TemporaryDirectory() as d:
            folder = pathlib.Path(d) / "in"
            folder.mkdir()
            # A program and text, in three blocks of unequal bytes.
            code = pathlib.Path(sys.executable).resolve().read_bytes()[: 3 << 20]
            (folder / "a.exe").write_bytes(code)
            (folder / "b.txt").write_bytes((HERE / "payload_pack.py").read_bytes() * 40)
            (folder / "c").write_bytes(b"")
            out = pathlib.Path(d)
            subprocess.run([sys.executable, str(HERE / "payload_pack.py"), "--dir", str(folder), "--asm", str(out / "p.s"),
                            "--cpp", str(out / "p.cpp"), "--blob", str(out / "p.bin"), "--format", "elf",
                            "--compression", "lzma", "--blocks", "3", "--max-dict", str(1 << 20)], check=True)
            table = (out / "p.cpp").read_text()
            rows = re.findall(r"\{(\d+)u, (\d+)u, (\d+)u, 0x([0-9a-f]{8})u, (true|false)\}", table)
            self.assertEqual(len(rows), 3)
            blob = (out / "p.bin").read_bytes()
            stream = b"".join((folder / n).read_bytes() for n in ("a.exe", "b.txt", "c"))
            unpacked, at = b"", 0
            for offset, packed, size, crc, x86 in rows:
                self.assertEqual(int(offset), at)
                block = blob[at:at + int(packed)]
                at += int(packed)
                filters = ([{"id": lzma.FILTER_X86}] if x86 == "true" else []) + [
                    {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20, "lc": 3, "lp": 0, "pb": 2}]
                data = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(block)
                self.assertEqual(len(data), int(size))
                unpacked += data
            self.assertEqual(at, len(blob))
            self.assertEqual(unpacked, stream)


if __name__ == "__main__":
    unittest.main()
