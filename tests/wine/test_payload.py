"""The payload copy, the folder size and the file operations of the Win32 adapter, and the
sample application's running-instance record and ping endpoint, under Wine."""

from __future__ import annotations

import http.client
import json
import os
import re

import pytest

from rig import HANG, APP_EXE, wait_for

STILL_OPEN = f"couldn't replace {APP_EXE} (is AI Quillsift still open?)"


def tool(wine, build, *args, **kw):
    return wine.run(build.tool("payloadtool"), *args, **kw)


@pytest.fixture(scope="module")
def names(build) -> list[str]:
    """The files the build carries, as its packer listed them."""
    return build.payload_names()


@pytest.fixture(scope="module")
def payload(build) -> dict[str, bytes] | None:
    """The payload's bytes by name when the build gathered the default payload."""
    stage = build.dir / "payload-stage"
    if not stage.is_dir():
        return None
    return {p.name: p.read_bytes() for p in stage.iterdir()}


def record_path(profile):
    return profile.unix(profile.record)


def read_record(profile):
    try:
        return json.loads(record_path(profile).read_text())
    except (OSError, ValueError):
        return None


class App:
    """The sample application started from a given file, with the profile's environment."""

    def __init__(self, wine, build, profile, exe_unix, *args):
        self.wine, self.build, self.profile = wine, build, profile
        self.proc = wine.spawn(exe_unix, *args, env=profile.env)
        self.record = wait_for(lambda: read_record(profile), what="the running-instance record")

    def text(self) -> str:
        r = wait_for(lambda: (lambda r: r if r.returncode == 0 else None)(
            self.wine.run(self.build.tool("closeapp"), "text")), what="the window")
        return r.stdout.replace("\r\n", "\n")

    def close(self):
        # The application writes its record before it makes its window, and closeapp
        # answers 1 while there is no window to close yet.
        r = wait_for(lambda: (lambda r: r if r.returncode != 1 else None)(
            self.wine.run(self.build.tool("closeapp"))), what="the window to close")
        assert r.returncode == 0
        return self.wine.finish(self.proc, timeout=HANG)


def ping(port: int, headers: dict[str, str], method="POST", path="/api/ping") -> int:
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        conn.request(method, path, headers=headers)
        return conn.getresponse().status
    finally:
        conn.close()


def check_installed(names, payload, folder):
    for name in names:
        assert (folder / name).is_file(), name
        if payload is not None:
            assert (folder / name).read_bytes() == payload[name], name
    assert not [p.name for p in folder.iterdir() if p.name.endswith(".new")]


def test_payload_set_lists_its_files_in_byte_order(wine, build, names, payload):
    r = tool(wine, build, "list")
    listed = [line.split("\t") for line in r.stdout.splitlines()]
    assert [name for name, _ in listed] == names == sorted(names, key=lambda n: n.encode("utf-8"))
    if payload is not None:
        assert {name: int(size) for name, size in listed} == {n: len(b) for n, b in payload.items()}


@pytest.mark.parametrize("before", ["empty", "earlier copy", "leftover new"])
def test_copy_payload(wine, build, profile, names, payload, before):
    folder = profile.unix(profile.install_dir)
    folder.mkdir(parents=True)
    if before == "earlier copy":
        for name in names:
            (folder / name).write_bytes(b"old " + name.encode())
    elif before == "leftover new":
        (folder / "Read Me.txt").write_text("old read-me")
        (folder / "Read Me.txt.new").write_bytes(b"x" * 100_000)

    r = tool(wine, build, "copy", profile.install_dir)
    assert (r.returncode, r.stdout.strip()) == (0, "ok")
    check_installed(names, payload, folder)


def test_copy_into_a_missing_folder_reports_the_open(wine, build, profile):
    target = profile.install_dir + "\\" + APP_EXE + ".new"
    r = tool(wine, build, "copy", profile.install_dir)
    assert r.returncode == 1
    assert r.stdout.startswith(f"open {target}: "), r.stdout
    assert len(r.stdout.strip()) > len(f"open {target}: ")


def test_copy_while_the_application_runs_keeps_the_old_one(wine, build, profile, names, payload):
    folder = profile.unix(profile.install_dir)
    folder.mkdir(parents=True)
    assert tool(wine, build, "copy", profile.install_dir).returncode == 0
    # An older build of the application: the same program with a marker behind its image.
    exe = folder / APP_EXE
    old_exe = exe.read_bytes() + b"\0older build"
    exe.write_bytes(old_exe)
    for name in (n for n in names if n != APP_EXE):
        (folder / name).write_text("old " + name)

    app = App(wine, build, profile, exe)
    r = tool(wine, build, "copy", profile.install_dir)
    assert (r.returncode, r.stdout.strip()) == (1, STILL_OPEN)
    assert exe.read_bytes() == old_exe
    # Nothing renamed; only the ".new" whose rename failed is left, whole.
    fresh = folder / (APP_EXE + ".new")
    assert fresh.is_file()
    if payload is not None:
        assert fresh.read_bytes() == payload[APP_EXE]
    for name in (n for n in names if n != APP_EXE):
        assert not (folder / (name + ".new")).exists()
        assert (folder / name).read_text() == "old " + name

    assert app.close().returncode == 0
    # Closed: the next run writes over the leftover and completes.
    r = tool(wine, build, "copy", profile.install_dir)
    assert (r.returncode, r.stdout.strip()) == (0, "ok")
    check_installed(names, payload, folder)


def test_sample_application_record_and_ping(wine, build, profile):
    app = App(wine, build, profile, build.dir / APP_EXE)
    rec = app.record
    m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)", rec["URL"])
    assert m, rec
    assert re.fullmatch(r"[0-9a-f]{32}", rec["Token"]), rec
    assert isinstance(rec["PID"], int) and rec["PID"] > 0
    port, token = int(m.group(1)), rec["Token"]

    cases = [
        ({"X-Aiquillsift-Token": token}, "POST", "/api/ping", 200),
        ({"x-aiquillsift-token": token}, "POST", "/api/ping", 200),  # names ignore case
        ({"X-AIQuillsift-Token": token.upper()}, "POST", "/api/ping", 403),
        ({"X-Aiquillsift-Token": token[:-1]}, "POST", "/api/ping", 403),
        ({"X-Aiquillsift-Token": ""}, "POST", "/api/ping", 403),
        ({}, "POST", "/api/ping", 403),
        ({"X-Aiquillsift-Token": token}, "POST", "/api/other", 404),
        ({"X-Aiquillsift-Token": token}, "POST", "/", 404),
        ({"X-Aiquillsift-Token": token}, "GET", "/api/ping", 405),
    ]
    # Compared as a whole, so that a failure shows every case that answers otherwise.
    answered = [(headers, method, path, ping(port, headers, method, path)) for headers, method, path, _ in cases]
    assert answered == cases

    assert "Started without a file." in app.text()
    assert app.close().returncode == 0
    assert not record_path(profile).exists()


def test_sample_application_shows_the_file_it_was_given(wine, build, profile):
    note = profile.root + r"\Notes ünd more.txt"
    profile.unix(profile.root).joinpath("Notes ünd more.txt").write_text(
        "".join(f"line {i} ✓\n" for i in range(1, 31)), encoding="utf-8")
    app = App(wine, build, profile, build.dir / APP_EXE, note)
    text = app.text()
    assert text.startswith("AI Quillsift\n")
    assert f"File: {note}" in text
    assert "line 1 ✓" in text and "line 20 ✓" in text and "line 21" not in text
    assert app.close().returncode == 0


def test_record_of_another_instance_is_left_alone(wine, build, profile):
    app = App(wine, build, profile, build.dir / APP_EXE)
    other = '{"URL":"http://127.0.0.1:1","Token":"someone else"}'
    record_path(profile).write_text(other)
    assert app.close().returncode == 0
    assert record_path(profile).read_text() == other


def test_remove_tree_does_not_follow_a_link_out_of_the_tree(wine, build, profile):
    """Wine 8 cannot make a junction (FSCTL_SET_REPARSE_POINT answers "Request not
    supported", mklink /J fails). It shows a Unix symbolic link to a folder as a folder
    with FILE_ATTRIBUTE_REPARSE_POINT, which serves as the link here."""
    root = profile.unix(profile.install_dir)
    outside = profile.unix(profile.root) / "Documents"
    (outside / "deep").mkdir(parents=True)
    (outside / "deep" / "precious.txt").write_text("keep me")
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "a.txt").write_text("a")
    (root / "sub" / "deeper" / "b.txt").write_text("b")
    (root / "sub" / "ro.txt").write_text("read-only")
    assert wine.run("cmd", "/c", "attrib", "+r", profile.install_dir + r"\sub\ro.txt").returncode == 0
    os.symlink(outside, root / "sub" / "link")
    assert tool(wine, build, "attrs", profile.install_dir + r"\sub\link").stdout.strip() == "00000410"

    assert tool(wine, build, "removetree", profile.install_dir).returncode == 0
    assert (outside / "deep" / "precious.txt").read_text() == "keep me"
    # Wine's RemoveDirectoryW refuses a Unix link ("Directory is not empty"), so the link
    # and the folders above it stay; every real file and folder beside them is gone.
    link = root / "sub" / "link"
    left = sorted(str(p.relative_to(root)) for p in root.rglob("*") if link not in p.parents)
    assert left == ["sub", "sub/link"]


def test_remove_tree_of_a_missing_folder_or_a_single_file(wine, build, profile):
    assert tool(wine, build, "removetree", profile.root + r"\nothing here").returncode == 0
    f = profile.unix(profile.root) / "single.txt"
    f.write_text("x")
    assert tool(wine, build, "removetree", profile.root + r"\single.txt").returncode == 0
    assert not f.exists()


def test_remove_file(wine, build, profile):
    home = profile.unix(profile.root)
    (home / "ro.txt").write_text("x")
    assert wine.run("cmd", "/c", "attrib", "+r", profile.root + r"\ro.txt").returncode == 0
    assert os.stat(home / "ro.txt").st_mode & 0o222 == 0
    (home / "empty").mkdir()
    (home / "full").mkdir()
    (home / "full" / "f").write_text("x")

    r = tool(wine, build, "removefile", profile.root + r"\ro.txt")
    assert (r.returncode, r.stdout.strip()) == (0, "ok")
    assert not (home / "ro.txt").exists()
    assert tool(wine, build, "removefile", profile.root + r"\empty").returncode == 0
    assert not (home / "empty").exists()
    r = tool(wine, build, "removefile", profile.root + r"\full")
    assert r.returncode == 1 and r.stdout.startswith("remove " + profile.root + r"\full: ")
    assert (home / "full" / "f").exists()
    r = tool(wine, build, "removefile", profile.root + r"\missing.txt")
    assert r.returncode == 1 and r.stdout.startswith("remove " + profile.root + r"\missing.txt: ")


def test_dir_size_and_walk(wine, build, profile):
    root = profile.unix(profile.install_dir)
    (root / "a" / "b").mkdir(parents=True)
    (root / "one.bin").write_bytes(b"x" * 1000)
    (root / "a" / "two.bin").write_bytes(b"x" * 1000)
    (root / "a" / "b" / "three.bin").write_bytes(b"x" * 2000)
    assert tool(wine, build, "size", profile.install_dir).stdout.strip() == "3"  # 4000 bytes
    (root / "a" / "b" / "four.bin").write_bytes(b"x" * 96)
    assert tool(wine, build, "size", profile.install_dir).stdout.strip() == "4"  # 4096 bytes
    assert tool(wine, build, "size", profile.install_dir + r"\a\b\three.bin").stdout.strip() == "1"
    assert tool(wine, build, "size", profile.install_dir + r"\missing").stdout.strip() == "0"

    lines = tool(wine, build, "walk", profile.install_dir).stdout.splitlines()
    assert lines[0] == f"D\t0\t{profile.install_dir}"
    assert sorted(lines[1:]) == sorted([
        f"D\t0\t{profile.install_dir}\\a",
        f"D\t0\t{profile.install_dir}\\a\\b",
        f"F\t1000\t{profile.install_dir}\\one.bin",
        f"F\t1000\t{profile.install_dir}\\a\\two.bin",
        f"F\t2000\t{profile.install_dir}\\a\\b\\three.bin",
        f"F\t96\t{profile.install_dir}\\a\\b\\four.bin",
    ])


def test_path_kind_make_folder_and_same_file(wine, build, profile):
    home = profile.unix(profile.root)
    (home / "f.txt").write_text("x")
    (home / "g.txt").write_text("x")
    # Neither the name nor its folder there: nothing, no failure.
    kinds = {r"\f.txt": "file", r"\Desktop": "folder", r"\nothing": "none", r"\nothing\deeper": "none"}
    assert {path: tool(wine, build, "kind", profile.root + path).stdout.strip() for path in kinds} == kinds

    assert tool(wine, build, "mkdir", profile.root + r"\new").stdout.strip() == "ok"
    assert (home / "new").is_dir()
    r = tool(wine, build, "mkdir", profile.root + r"\new")
    assert r.returncode == 1 and r.stdout.startswith("mkdir " + profile.root + r"\new: ")

    same = lambda a, b: tool(wine, build, "same", a, b).stdout.strip()  # noqa: E731
    assert same(profile.root + r"\f.txt", profile.root.upper() + r"\F.TXT") == "yes"
    assert same(profile.root + r"\f.txt", profile.root + r"\g.txt") == "no"
    r = tool(wine, build, "same", profile.root + r"\f.txt", profile.root + r"\nothing")
    assert r.returncode == 1 and r.stdout.startswith("lstat " + profile.root + r"\nothing: "), r.stdout
