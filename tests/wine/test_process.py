"""The adapter's process start (proctool.exe): exit codes, the working folder and the
failure text."""

from __future__ import annotations


import pytest

CMD = r"C:\windows\system32\cmd.exe"


@pytest.mark.parametrize("hidden", ["0", "1"])
def test_run_waits_and_returns_the_exit_code(wine, build, hidden):
    r = wine.run(build.tool("proctool"), "run", CMD, "", hidden, "cmd.exe /c exit 7")
    assert (r.returncode, r.stdout.strip()) == (0, "exit 7")


def test_start_uses_the_work_folder(wine, build, profile):
    folder = profile.unix(profile.root) / "work dir"
    folder.mkdir()
    out = profile.unix(profile.root) / "cwd.txt"
    line = rf'cmd.exe /c cd > "{profile.root}\cwd.txt"'
    r = wine.run(build.tool("proctool"), "start", CMD, rf"{profile.root}\work dir", "1", line)
    assert (r.returncode, r.stdout.strip()) == (0, "started")
    wine.wait_ended("cmd.exe", "the started command")
    assert out.read_text().strip().lower() == rf"{profile.root}\work dir".lower()


def test_missing_program_gives_the_system_message(wine, build):
    r = wine.run(build.tool("proctool"), "run", r"C:\nowhere\nothing.exe", "", "1", "nothing.exe")
    assert r.returncode == 1
    assert r.stdout.strip().startswith(r"start C:\nowhere\nothing.exe: ")
    assert len(r.stdout.strip()) > len(r"start C:\nowhere\nothing.exe: ")
