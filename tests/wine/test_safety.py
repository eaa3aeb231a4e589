"""The setup is run from Downloads folders: DLLs planted beside it (or in the current
folder) must never be loaded, and a Windows procedure that cannot be resolved ends the
run with exit status 2 and no box."""

import shutil

import pytest

# Not Known DLLs, planted in real attacks on installers, and the three the setup reaches
# by name; kernel32 and msvcrt are resolved by the loader before the setup's first line
# and are Known DLLs on Windows.
# Wine prefers its own builtin DLLs; asking for native ones first makes it search as
# Windows does for DLLs that are not Known DLLs, beside the program first.
NATIVE_FIRST = {"WINEDLLOVERRIDES": "mscoree,mshtml=;winhttp,version,uxtheme,dwmapi=n,b"}
PLANTED = ["winhttp.dll", "version.dll", "uxtheme.dll", "dwmapi.dll", "user32.dll", "advapi32.dll", "shell32.dll"]


@pytest.fixture
def downloads(wine, build, tmp_path):
    folder = wine.unixpath("C:\\") / f"aiq-downloads-{tmp_path.name}"
    folder.mkdir()
    for name in PLANTED:
        shutil.copy(build.dir / "planted.dll", folder / name)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def loaded(folder):
    return sorted(p.name for p in folder.glob("*.loaded"))


def test_a_planted_dll_is_picked_up_by_the_unprotected_search(wine, build, downloads):
    # Shows that the planted copies work as bait under Wine: a plain LoadLibraryW from a
    # program in that folder takes the planted winhttp.dll.
    shutil.copy(build.tool("loadplain"), downloads / "loadplain.exe")
    r = wine.run(wine.winpath(downloads / "loadplain.exe"), "winhttp.dll", cwd=wine.winpath(downloads),
                 unix_env=NATIVE_FIRST)
    if "winhttp.dll.loaded" not in loaded(downloads):
        pytest.skip(f"Wine did not load the planted DLL even without protection (exit {r.returncode})")
    assert r.returncode == 0


def test_setup_loads_no_planted_dll(wine, build, profile, boxes, downloads):
    shutil.copy(build.tool("loadplain"), downloads / "loadplain.exe")
    wine.run(wine.winpath(downloads / "loadplain.exe"), "winhttp.dll", cwd=wine.winpath(downloads),
                 unix_env=NATIVE_FIRST)
    if "winhttp.dll.loaded" not in loaded(downloads):
        pytest.skip("Wine does not load planted DLLs here, so the setup's protection cannot be shown")
    for marker in downloads.glob("*.loaded"):
        marker.unlink()

    setup = downloads / "AIQuillsift-Setup.exe"
    shutil.copy(build.setup_exe, setup)
    # a record, so that the interactive run pings through WinHTTP; nothing listens there
    record = profile.unix(profile.record)
    record.parent.mkdir(parents=True)
    record.write_text('{"URL":"http://127.0.0.1:9","Token":"t"}')

    proc = wine.spawn(wine.winpath(setup), env=profile.env, cwd=wine.winpath(downloads), unix_env=NATIVE_FIRST)
    boxes.next().press("OK")   # confirmation, then the ping
    boxes.next().press("No")   # desktop shortcut
    boxes.next().press("No")   # open now
    assert wine.finish(proc).returncode == 0
    assert loaded(downloads) == []


@pytest.mark.parametrize("which", ["procedure", "library"])
def test_unresolvable_procedure_ends_with_status_two_and_no_box(wine, build, boxes, which):
    r = wine.run(build.tool("proctable"), which)
    assert r.returncode == 2
    boxes.none(0.5)
