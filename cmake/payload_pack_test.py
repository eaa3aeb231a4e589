"""Checks of payload_pack.py's cuts and stream: blocks of equal estimated cost, cuts moved off
a repeat by the restart probe, the dictionary and block count chosen for the payload, the
stream read in parts across files, and a folder packed into blocks of equal cost that unpack
(with liblzma, through the x86 filter where the table says so) to the files' bytes.
Run by CTest (PayloadGenerator.CostCutsAndStream)."""

import pathlib
import random
import re
import subprocess
import sys
import tempfile
import unittest
import concurrent.futures
import lzma
from unittest import mock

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


def random_file(folder: pathlib.Path, parts: list[bytes]) -> "pack.Stream":
    path = folder / "f"
    path.write_bytes(b"".join(parts))
    return pack.Stream([path])


class RestartProbe(unittest.TestCase):
    # Random steps, one of which repeats the step two before it: a cut between the two loses
    # the repeat, a cut elsewhere loses next to nothing. Small steps keep the fixture quick.
    SMALL_STEP = 32 << 10
    DICT = 128 << 10
    REPEAT = 33  # step 33 repeats step 31; the middle by bytes, 32, falls between them

    def fixture(self, d):
        rng = random.Random(11)
        steps = [rng.randbytes(self.SMALL_STEP) for _ in range(64)]
        steps[self.REPEAT] = steps[self.REPEAT - 2]
        return random_file(pathlib.Path(d), steps)

    def test_loss_is_the_repeat_cut_off(self):
        with tempfile.TemporaryDirectory() as d:
            stream = self.fixture(d)
            cases = [
                # (cut in steps, lower bound, upper bound of the loss in bytes)
                (32, self.SMALL_STEP * 3 // 4, self.SMALL_STEP * 5 // 4),  # between the repeat and its source
                (33, self.SMALL_STEP * 3 // 4, self.SMALL_STEP * 5 // 4),  # just before the repeat
                (31, -1024, 1024),  # both in the block after the cut
                (40, -1024, 1024),  # nothing repeats across
            ]
            for step, low, high in cases:
                with self.subTest(cut=step):
                    loss = pack.restart_loss(stream, step * self.SMALL_STEP, self.DICT)
                    self.assertGreaterEqual(loss, low)
                    self.assertLessEqual(loss, high)

    def test_probed_cut_costs_no_more_than_the_cut_by_bytes(self):
        def packed(stream, sizes):
            total, at = 0, 0
            for n in sizes:
                encoder = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=[
                    {"id": lzma.FILTER_LZMA1, "preset": 3, "dict_size": self.DICT}])
                total += sum(len(encoder.compress(p)) for p in stream.read(at, n)) + len(encoder.flush())
                at += n
            return total

        with tempfile.TemporaryDirectory() as d, mock.patch.object(pack, "COST_STEP", self.SMALL_STEP), \
                concurrent.futures.ThreadPoolExecutor(4) as pool:
            stream = self.fixture(d)
            by_bytes = [stream.size // 2, stream.size - stream.size // 2]
            probed = pack.cost_cuts(stream, 2, self.DICT, pool, pool)
            self.assertEqual(sum(probed), stream.size)
            # The cut keeps the repeat and its source in one block.
            cut = probed[0] // self.SMALL_STEP
            self.assertFalse(self.REPEAT - 2 < cut <= self.REPEAT, probed)
            self.assertLessEqual(packed(stream, probed), packed(stream, by_bytes) - self.SMALL_STEP // 2)


class DictionaryAndBlocks(unittest.TestCase):
    def test_dictionary_follows_far_repeats(self):
        # Candidates scaled down with the fixture, so that it stays quick.
        k = 1 << 10
        candidates = [256 * k, 384 * k, 512 * k]
        rng = random.Random(5)
        far = rng.randbytes(320 * k)
        fewer = {256 * k: 4, 384 * k: 3, 512 * k: 2, 200 * k: 4}.get  # each larger window takes a worker
        same = lambda d: 2  # noqa: E731  (two blocks: every window leaves a worker for each)
        cases = [
            # (label, stream parts, the largest block, blocks unpacked at once by dictionary, chosen)
            ("far repeats pay for a worker", [far, far], 640 * k, fewer, 384 * k),
            ("no repeats: the most workers", [far, rng.randbytes(320 * k)], 640 * k, fewer, 256 * k),
            ("no worker lost: the largest", [far, rng.randbytes(320 * k)], 640 * k, same, 512 * k),
            ("no window larger than the block", [far[: 200 * k]], 200 * k, fewer, 200 * k),
        ]
        one_round = lambda d: 1  # noqa: E731
        cases = [(*c, one_round) for c in cases] + [
            # The same far repeats, but a larger window would take another round of xz processes.
            ("the packing's time bounds it", [far, far], 640 * k, fewer, 256 * k,
             {256 * k: 1, 384 * k: 2, 512 * k: 2}.get)]
        for label, parts, largest, at_once, want, rounds in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d, \
                    mock.patch.object(pack, "DICT_CANDIDATES", candidates), \
                    concurrent.futures.ThreadPoolExecutor(4) as pool:
                got, _ = pack.choose_dict(random_file(pathlib.Path(d), parts), largest, 512 * k, pool, at_once, rounds)
                self.assertEqual(got, want)

    def test_block_count_fits_the_workers(self):
        mib = 1 << 20
        cases = [
            # (payload bytes, blocks wanted, workers the setup unpacks with, blocks)
            (64 * mib, 3, 4, 3),
            (256 * mib, 4, 3, 3),  # a fourth block would wait for a second round
            (256 * mib, 4, 4, 4),
            (1024 * mib, 4, 4, 4),
            (2048 * mib, 4, 4, 8),  # packed in time only as 8 blocks: two whole rounds
            (2048 * mib, 4, 3, 9),
            (10 * mib, 1, 4, 1),
        ]
        for size, wanted, workers, want in cases:
            with self.subTest(size=size, workers=workers):
                self.assertEqual(pack.fitted_blocks(size, wanted, workers), want)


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
                            "--compression", "lzma", "--blocks", "3", "--max-dict", str(1 << 20),
                            "--unpack-windows", str(4 << 20)], check=True)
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
