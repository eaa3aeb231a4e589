"""A setup built from another payload folder (AIQ_PAYLOAD_DIR): names that sort before
and after the application's, and none of the default texts. The uninstaller removes
exactly what its own table lists, the application first, and leaves nothing of it behind.

The build is kept in a folder beside the build under test and made again only as far as
the folder or the sources changed."""

import os
import platform
import subprocess

import pytest

from rig import HANG, APP_EXE, REPO, UNINSTALLER, WINEDEBUG, Build, trace_lines

# (name, bytes); the application is the sample one, copied in from the build under test
OTHERS = [("0 Notes.txt", b"notes\r\n"), ("Guide for AI Quillsift.txt", b"guide\n"), ("zz-data.bin", bytes(range(256)))]


@pytest.fixture(scope="module")
def other_build(build) -> Build:
    where = build.dir.parent / f"{build.dir.name}-other-{platform.freedesktop_os_release().get('VERSION_CODENAME', 'host')}"
    folder = where / "payload"
    folder.mkdir(parents=True, exist_ok=True)
    app = build.dir / APP_EXE
    for name, data in [(APP_EXE, app.read_bytes()), *OTHERS]:
        if not (folder / name).is_file() or (folder / name).read_bytes() != data:
            (folder / name).write_bytes(data)
    env = {k: v for k, v in os.environ.items() if k != "CMAKE_BUILD_PARALLEL_LEVEL"}
    for cmd in (["cmake", "--preset", "windows", "-B", str(where / "build"), f"-DAIQ_PAYLOAD_DIR={folder}",
                 "-DAIQ_PAYLOAD_COMPRESSION=none"],
                ["cmake", "--build", str(where / "build"), "--target", "setup", "--parallel", "4"]):
        r = subprocess.run(cmd, cwd=REPO, env=env, capture_output=True, text=True)
        assert r.returncode == 0, f"{cmd}\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}"
    return Build(where / "build")


def test_uninstall_removes_the_carried_table_application_first(wine, profile, ps_env, other_build):
    names = other_build.payload_names()
    assert sorted(names) == sorted([APP_EXE] + [n for n, _ in OTHERS])
    assert names[0] != APP_EXE  # the table's order alone would not put it first

    assert wine.run(other_build.setup_exe, "/S", env=ps_env, timeout=HANG).returncode == 0
    install = profile.unix(profile.install_dir)
    assert sorted(p.name for p in install.iterdir()) == sorted(names + [UNINSTALLER])

    r = wine.run(profile.uninstaller, "/S", env=ps_env, timeout=HANG, unix_env={"WINEDEBUG": WINEDEBUG})
    assert r.returncode == 0
    # Looked at before the delayed removal's two seconds are up: what is gone went with the
    # uninstaller itself.
    left = sorted(p.name for p in install.iterdir())
    removed = [line.removeprefix("removed ") for line in trace_lines(r.stderr) if line.startswith("removed ")]
    assert removed == [f"{n}: ok" for n in [APP_EXE] + [n for n in names if n != APP_EXE]]
    assert left == [UNINSTALLER]
