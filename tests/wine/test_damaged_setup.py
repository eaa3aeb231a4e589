"""Damaged copies of the built setup over an earlier installation: each is refused by the
loader, or shows box 3 ("this setup file is damaged") and exits 1 with the earlier
installation byte for byte as it was. None exits 0. A signature added after the build
leaves the check valid, and a byte of the signature itself is not the setup's to check."""

from __future__ import annotations

import random
import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

from rig import HANG, UNINSTALL_KEY, UNINSTALLER, WINEDEBUG, Profile, box_text, trace_lines

DAMAGED = box_text(3) + "this setup file is damaged; please download it again"
SEAL_MARK = b"AIQ payload seal"
SAMPLE = 200
SEED = 20261217
BATCH = 1  # one copy at a time: side by side, the box driver could miss a box among several


def near(text: str, want: str) -> bool:
    """The box's text as shown: exact, or off by what one flipped byte of the text can do."""
    if text == want:
        return True
    if len(text) == len(want):
        return sum(a != b for a, b in zip(text, want)) <= 2
    if abs(len(text) - len(want)) <= 2 and text[:20] == want[:20]:
        return True
    # The box's text lies in the damaged file too: a byte flipped to zero ends it early.
    return want.startswith(text)


def table_fields(build, image: bytes) -> dict[str, int]:
    """Offsets in the file of one byte of every field of the payload table and the seal."""
    cpp = (build.dir / "generated" / "payload" / "payload_table.cpp").read_text()
    fields: dict[str, int] = {}

    def only(pattern: bytes, what: str) -> int:
        at = image.find(pattern)
        assert at >= 0 and image.find(pattern, at + 1) < 0, f"{what} not found once in the image"
        return at

    for i, (name, size, crc) in enumerate(re.findall(r'\{"([^"]*)", (\d+)u, 0x([0-9a-f]+)u\}', cpp)):
        # {name length, name pointer, size, crc}: size and crc together are unique.
        row = only(struct.pack("<QI", int(size), int(crc, 16)), f"file row {name}")
        assert struct.unpack_from("<Q", image, row - 16)[0] == len(name)
        fields[f"file {i} name length"] = row - 16
        fields[f"file {i} name pointer"] = row - 8
        fields[f"file {i} size"] = row
        fields[f"file {i} crc"] = row + 8
        for n, at in enumerate(m.start() for m in re.finditer(re.escape(name.encode() + b"\0"), image)):
            fields[f"file {i} name, occurrence {n}"] = at
    for i, (offset, packed, size, crc, x86) in enumerate(
            re.findall(r"\{(\d+)u, (\d+)u, (\d+)u, 0x([0-9a-f]+)u, (true|false)\}", cpp)):
        row = only(struct.pack("<QIII?", int(offset), int(packed), int(size), int(crc, 16), x86 == "true"),
                   f"block row {i}")
        for name, delta in (("offset", 0), ("packed size", 8), ("size", 12), ("crc", 16), ("x86", 20)):
            fields[f"block {i} {name}"] = row + delta
    seal = only(SEAL_MARK, "the seal")
    for name, delta in (("blob offset", 16), ("blob size", 24), ("sealed size", 32), ("seal offset", 40),
                        ("crc", 48)):
        fields[f"seal {name}"] = seal + delta
    return fields


def code_ranges(image: bytes) -> list[tuple[int, int]]:
    """File offsets of the raw bytes of the code and of the import table. A flipped import
    is the loader's to refuse (Windows does, before the program runs; Wine binds a stub that
    fails when called), so, as with the code, the setup's own check may never run."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    ranges = []
    for i in range(count):
        row = pe + 24 + optional + 40 * i
        if image[row:row + 8].rstrip(b"\0") in (b".text", b".idata"):
            size, at = struct.unpack_from("<II", image, row + 16)
            ranges.append((at, at + size))
    assert len(ranges) == 2, ranges
    return ranges


def in_code(ranges: list[tuple[int, int]], at: int) -> bool:
    return any(start <= at < end for start, end in ranges)


class Snapshot:
    """The earlier installations: one per profile, so that copies that get as far as
    writing ".new" files can run side by side, each over its own."""

    def __init__(self, wine, profiles):
        self.wine, self.profiles = wine, profiles
        self.folders = [p.unix(p.install_dir) for p in profiles]
        self.folder = self.folders[0]

    def take(self):
        files = [{p.name: p.read_bytes() for p in sorted(f.iterdir())} for f in self.folders]
        return files, self.wine.reg_query(UNINSTALL_KEY)


def run_copies(wine, profiles, boxes, copies: dict[str, bytes], scratch: Path, allowed_zero=(), code=False):
    """Runs every copy silently, one per profile side by side, pressing their boxes.
    Returns the labels by outcome; fails at once on an exit 0 that is not allowed or a box
    that is not box 3."""
    outcomes: dict[str, list[str]] = {"box 3": [], "refused": [], "exit 0": []}
    labels = list(copies)
    for start in range(0, len(labels), len(profiles)):
        batch = labels[start:start + len(profiles)]
        procs = {}
        for n, label in enumerate(batch):
            exe = scratch / f"damaged-{start + n}.exe"
            exe.write_bytes(copies[label])
            procs[label] = wine.spawn(exe, "/S", env=profiles[n].env, unix_env={"WINEDEBUG": WINEDEBUG})
        shown = 0
        deadline = time.monotonic() + HANG
        hung = []
        while any(p.poll() is None for p in procs.values()):
            if time.monotonic() > deadline:
                # Damaged code that never reaches its check can spin instead of crashing
                # (seen under Wine 10 only); it installs nothing, which the snapshot shows.
                hung = [label for label, p in procs.items() if p.poll() is None]
                for label in hung:
                    wine.kill_image(f"damaged-{start + batch.index(label)}.exe")
                break
            box = boxes.find(0.5, caption="*")
            if box is None:
                continue
            # A flipped byte of a switch's text ("/s") makes the silent run interactive: it
            # asks first and checks its file once told to go on.
            if box.text.startswith(box_text(1)):
                box.press(box.buttons[0])
                continue
            if code and not near(box.text, DAMAGED):
                # Damaged code may take another way (a good read taken for a failed one, another
                # box): answered so as to change nothing; what it did is judged by the files.
                box.press(next((b for b in ("Cancel", "No") if b in box.buttons), box.buttons[0]))
                continue
            assert near(box.text, DAMAGED), f"unexpected box in batch {batch}: {box.text!r}"
            box.press(box.buttons[0])
            shown += 1
        ones = others = unshown = 0
        traces = {}
        for label, proc in procs.items():
            done = wine.finish(proc)
            rc = done.returncode
            traces[label] = trace_lines(done.stderr)
            if label in hung:
                others += 1
                outcomes["refused"].append(f"{label} (still running after {HANG:.0f} s, ended)")
                continue
            if rc == 0:
                assert label in allowed_zero, f"{label}: exit 0"
                outcomes["exit 0"].append(label)
            elif rc == 1:
                ones += 1
                # Its box could not be shown (Windows refused the window), which the trace says.
                unshown += any(line.startswith("message box: passed over") for line in traces[label])
                outcomes["box 3"].append(label)
            else:
                # The loader, or damaged code crashing before or after its box.
                others += 1
                outcomes["refused"].append(f"{label} (exit {rc:#x})")
        # Every exit 1 came with its box 3, unless the code that shows it was what was damaged.
        assert code or ones - unshown <= shown <= ones + others, \
            f"batch {batch}: {shown} boxes for {ones} exits with 1; trace: {traces}"
    return outcomes


@pytest.fixture
def installed(wine, build):
    # A crash of a damaged copy must not wait on Wine's crash dialog.
    wine.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
    profiles = [Profile(wine) for _ in range(BATCH)]
    for profile in profiles:
        profile.create()
        r = wine.run(build.setup_exe, "/S", env=profile.env, timeout=HANG)
        assert r.returncode == 0, r.stderr[-2000:]
    snap = Snapshot(wine, profiles)
    before = snap.take()
    assert all(before[0]) and before[1]
    yield snap, before
    for profile in profiles:
        profile.clean()


def test_damaged_copies_never_install(wine, build, boxes, installed, tmp_path):
    snap, before = installed
    image = build.setup_exe.read_bytes()
    rng = random.Random(SEED)
    copies: dict[str, bytes] = {}

    def flip(label: str, at: int, mask: int):
        data = bytearray(image)
        data[at] ^= mask
        copies[label] = bytes(data)

    seal = image.find(SEAL_MARK)
    blob_offset, blob_size = struct.unpack_from("<QQ", image, seal + 16)
    in_blob = 0
    for at in sorted(rng.sample(range(len(image)), SAMPLE)):
        flip(f"random byte {at}", at, 1 << rng.randrange(8))
        in_blob += blob_offset <= at < blob_offset + blob_size
    for label, at in table_fields(build, image).items():
        flip(label, at, 0x01)
    for label, size in (("cut by 1 byte", len(image) - 1), ("cut by 1 KiB", len(image) - 1024),
                        ("cut in half", len(image) // 2)):
        copies[label] = image[:size]

    # A flipped byte of the code may break the check itself, which no check of its own file
    # can rule out (Authenticode can, for a signed setup): such a copy may do anything but
    # install other files than the undamaged setup would.
    ranges = code_ranges(image)
    code = {label: copies.pop(label) for label in list(copies)
            if label.startswith("random byte ") and in_code(ranges, int(label.split()[-1]))}
    code_outcomes = run_copies(wine, snap.profiles, boxes, code, tmp_path, allowed_zero=set(code), code=True)
    print("code bytes:", {k: len(v) for k, v in code_outcomes.items()}, "of", len(code))
    after = snap.take()
    for was, now in zip(before[0], after[0]):
        for name, content in was.items():
            if name != UNINSTALLER and not name.endswith(".new"):
                assert now.get(name) == content, name
    for profile in snap.profiles:  # the earlier installation again, for what follows
        assert wine.run(build.setup_exe, "/S", env=profile.env, timeout=HANG).returncode == 0
    assert snap.take() == before

    outcomes = run_copies(wine, snap.profiles, boxes, copies, tmp_path)
    print({k: len(v) for k, v in outcomes.items()}, "of", len(copies), f"({in_blob} random ones in the packed bytes)")
    print("refused:", outcomes["refused"])
    assert snap.take() == before
    assert len(outcomes["box 3"]) + len(outcomes["refused"]) == len(copies)
    # The checks, not the loader, stop the damage to the table, the seal and the packed
    # bytes (a copy cut in half has lost part of its image: the loader refuses it).
    for label in copies:
        if label.startswith(("block", "file", "seal", "cut by")):
            assert label in outcomes["box 3"], f"{label}: {outcomes['refused']}"


def test_signed_setup_checks_out_and_its_signature_is_not_the_setups(wine, build, boxes, installed, tmp_path):
    if not shutil.which("osslsigncode") or not shutil.which("openssl"):
        pytest.skip("osslsigncode and openssl are needed to sign")
    snap, _ = installed
    key, cert, signed = tmp_path / "key.pem", tmp_path / "cert.pem", tmp_path / "signed.exe"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-nodes",
                    "-subj", "/CN=AI Quillsift test signer", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-h", "sha256", "-certs", str(cert), "-key", str(key),
                    "-in", str(build.setup_exe), "-out", str(signed)], check=True, capture_output=True)
    data = signed.read_bytes()
    image = build.setup_exe.read_bytes()
    assert len(data) > len(image)

    # Signed, it installs, and it is its own uninstaller, signature and all.
    for profile in snap.profiles:
        r = wine.run(signed, "/S", env=profile.env, timeout=HANG)
        assert r.returncode == 0, r.stderr[-2000:]
    assert (snap.folder / UNINSTALLER).read_bytes() == data
    before = snap.take()

    rng = random.Random(SEED + 1)
    copies: dict[str, bytes] = {}
    # Bytes of the image outside the code and imports (those are the first test's): the
    # signature must not hide their damage from the check.
    seal = image.find(SEAL_MARK)
    blob_offset = struct.unpack_from("<Q", image, seal + 16)[0]
    ranges = code_ranges(image)
    checked = [at for at in range(blob_offset) if not in_code(ranges, at)]
    for at in sorted(rng.sample(checked, 40)):
        copy = bytearray(data)
        copy[at] ^= 0x10
        copies[f"byte {at} of the signed image"] = bytes(copy)
    copies["signed, cut by 1 byte"] = data[:-1]
    outcomes = run_copies(wine, snap.profiles, boxes, copies, tmp_path)
    print({k: len(v) for k, v in outcomes.items()}, "of", len(copies))
    print("refused:", outcomes["refused"])
    assert snap.take() == before
    assert "signed, cut by 1 byte" in outcomes["box 3"]

    # A changed signature is Windows' to refuse: the setup may install, and then the same
    # files as before.
    signature = {}
    for at in (len(image) + rng.randrange(len(data) - len(image)) for _ in range(5)):
        copy = bytearray(data)
        copy[at] ^= 0x10
        signature[f"byte {at} of the signature"] = bytes(copy)
    outcomes = run_copies(wine, snap.profiles, boxes, signature, tmp_path, allowed_zero=set(signature))
    print({k: len(v) for k, v in outcomes.items()}, "of", len(signature))
    after = snap.take()
    for was, now in zip(before[0], after[0]):
        assert now.keys() == was.keys()
        for name, content in was.items():
            if name != UNINSTALLER:
                assert now[name] == content, name
