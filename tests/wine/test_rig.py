"""The rig itself: what other Wine tests rely on must hold, or their failures mislead."""

import re

import pytest

CMD = r"C:\windows\system32\cmd.exe"


def test_launcher_sets_windows_variables_and_folder_and_passes_arguments_unchanged(wine, profile):
    echo = ["/c", "echo", "%LOCALAPPDATA%#%APPDATA%#%USERPROFILE%#%CD%#", 'a  "b c"', "d\\e"]
    through = wine.run(CMD, *echo, env=profile.env, cwd=profile.desktop)
    direct = wine.run(CMD, *echo)
    assert through.returncode == 0
    assert through.stdout.split("#")[:4] == [profile.local, profile.roaming, profile.root, profile.desktop]
    # The arguments after the variables reach the program exactly as without the launcher.
    assert through.stdout.split("#")[4:] == direct.stdout.split("#")[4:]


def test_launcher_removes_a_variable_and_hands_back_the_exit_code(wine, profile):
    r = wine.run(CMD, "/c", "if defined LOCALAPPDATA (exit 3) else (exit 4)", env={"LOCALAPPDATA": None})
    assert r.returncode == 4
    assert wine.run(CMD, "/c", "exit 3", env=profile.env).returncode == 3


def test_paths_map_both_ways(wine, profile):
    unix = profile.unix(profile.install_dir)
    assert unix == wine.prefix / "drive_c" / "users" / profile.name / "AppData" / "Local" / "Programs" / "AI Quillsift"
    assert wine.winpath(unix) == profile.install_dir
    # Letter case does not matter on the Windows side.
    assert wine.unixpath(profile.root.upper()) == profile.unix(profile.root)
    assert wine.winpath(wine.scratch).startswith("Z:\\")


def test_registry_round_trip_and_profile_cleanup(wine, profile):
    verb = r"HKCU\Software\Classes\SystemFileAssociations\.md\shell\AIQuillsift"
    wine.reg_add(rf"{verb}\command", "", "REG_SZ", "run  me")
    wine.reg_add(verb, "Count", "REG_DWORD", 5)
    wine.reg_add(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift", "DisplayName", "REG_SZ", "x")
    assert wine.reg_query(rf"{verb}\command") == {"": ("REG_SZ", "run  me")}
    assert wine.reg_query(verb) == {"Count": ("REG_DWORD", 5)}
    profile.clean()
    assert wine.reg_query(verb) is None
    assert wine.reg_query(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift") is None
    assert wine.reg_query(r"HKCU\Software\Classes\SystemFileAssociations\.md\shell") is not None


def test_boxes_none_sees_a_box_that_is_open(wine, build, boxes):
    with wine.started(build.tool("boxshow"), "9") as proc:
        box = boxes.next()
        with pytest.raises(AssertionError, match="unexpected message box"):
            boxes.none(0.2)
        box.press("OK")
        assert wine.finish(proc).returncode == 1
    boxes.none(0.2)


def test_started_ends_a_program_left_running(wine, build, boxes):
    with wine.started(build.tool("boxshow"), "9") as proc:
        boxes.next()
    assert proc.poll() is not None
    boxes.none(0.2)


def test_prefix_tells_programs_it_is_windows_10(wine):
    # Wine 8's own default is Windows 7 (6.1.7601); users run 10 or later.
    r = wine.run(CMD, "/c", "ver")
    assert r.returncode == 0
    assert re.search(r"\b10\.0\.\d+", r.stdout), r.stdout
