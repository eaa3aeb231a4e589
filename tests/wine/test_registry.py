"""The registry writer and the registry layout on a real (Wine) registry, through the
Windows tool regtool.exe, which calls the real code through the Win32 adapter."""

from __future__ import annotations

import pytest

from rig import APP_EXE, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, VERB_TYPES

URL = "https://venmoor.example/ai-quillsift"  # the build's default product page
TARGETS = tuple(rf"HKCU\Software\Classes\SystemFileAssociations\{t}" for t in VERB_TYPES)


@pytest.fixture
def regtool(wine, build):
    tool = build.tool("regtool")

    def run(*args, **kw):
        r = wine.run(tool, *args, **kw)
        assert r.returncode in (0, 1), f"regtool {args}: rc {r.returncode} {r.stdout} {r.stderr}"
        return r

    return run


@pytest.fixture
def other_verb(wine):
    """A verb of another program beside ours."""
    key = TARGETS[3] + r"\shell\Other"
    wine.reg_add(key, "", "REG_SZ", "keep")
    yield key
    wine.reg_delete(key)


@pytest.fixture
def scratch_key(wine):
    key = r"HKCU\Software\AIQuillsiftTest"
    wine.reg_delete(key)
    yield key
    wine.reg_delete(key)


def test_entries_written_read_back_then_removed(wine, profile, regtool, other_verb):
    folder = profile.unix(profile.install_dir)
    folder.mkdir(parents=True)
    sizes = {APP_EXE: 5000, "Read Me.txt": 300, UNINSTALLER: 2900}
    for name, size in sizes.items():
        (folder / name).write_bytes(b"x" * size)
    app = profile.app_exe
    uninstaller = profile.uninstaller

    regtool("write", profile.install_dir)

    assert wine.reg_query(UNINSTALL_KEY) == {
        "DisplayName": ("REG_SZ", "AI Quillsift"),
        "DisplayVersion": ("REG_SZ", "1.0"),
        "Publisher": ("REG_SZ", "Venmoor (Ostrel)"),
        "DisplayIcon": ("REG_SZ", app + ",0"),
        "InstallLocation": ("REG_SZ", profile.install_dir),
        "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
        "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
        "URLInfoAbout": ("REG_SZ", URL),
        "HelpLink": ("REG_SZ", URL),
        "NoModify": ("REG_DWORD", 1),
        "NoRepair": ("REG_DWORD", 1),
        "EstimatedSize": ("REG_DWORD", sum(sizes.values()) // 1024),
    }
    verb_value = {"": ("REG_SZ", "Check with AI Quillsift"), "Icon": ("REG_SZ", app + ",0")}
    command_value = {"": ("REG_SZ", f'"{app}" "%1"')}
    assert {verb: wine.reg_query(verb) for verb in VERB_KEYS} == {verb: verb_value for verb in VERB_KEYS}
    assert {verb: wine.reg_query(verb + r"\command") for verb in VERB_KEYS} == {
        verb: command_value for verb in VERB_KEYS}

    # The verb of another program beside ours must survive the removal.
    regtool("remove")
    assert wine.reg_query(UNINSTALL_KEY) is None
    assert [key for verb in VERB_KEYS for key in (verb, verb + r"\command") if wine.reg_query(key) is not None] == []
    assert [t for t in TARGETS if wine.reg_query(t + r"\shell") is None] == []
    assert wine.reg_query(other_verb) == {"": ("REG_SZ", "keep")}
    # Nothing left to remove: still quiet.
    assert regtool("remove").returncode == 0


def test_rewrite_replaces_named_values_and_keeps_others(wine, profile, regtool):
    regtool("write", profile.install_dir)
    wine.reg_add(UNINSTALL_KEY, "DisplayVersion", "REG_DWORD", 7)  # another type before
    wine.reg_add(UNINSTALL_KEY, "Comments", "REG_SZ", "someone else's")
    regtool("write", profile.install_dir)
    values = wine.reg_query(UNINSTALL_KEY)
    assert values["DisplayVersion"] == ("REG_SZ", "1.0")
    assert values["Comments"] == ("REG_SZ", "someone else's")
    assert values["EstimatedSize"] == ("REG_DWORD", 0)  # no install folder at all
    assert len(values) == 13


@pytest.mark.parametrize(
    "text, number, want_dword",
    [("1.0", "1", "01000000"), ("", "4294967301", "05000000"), ("O\u2019Neil \U0001F600 \u00e9", "-1", "ffffffff")],
)
def test_set_default_value_text_and_dword(wine, regtool, scratch_key, text, number, want_dword):
    deep = scratch_key.removeprefix("HKCU\\") + r"\a\b\c"
    assert regtool("set", deep, "", text, "N", number).stdout.strip() == "ok"
    # Byte for byte as stored: REG_SZ with one terminating zero unit, REG_DWORD little-endian.
    assert regtool("get", deep, "").stdout.strip() == "1 " + (text + "\0").encode("utf-16-le").hex()
    assert regtool("get", deep, "N").stdout.strip() == "4 " + want_dword
    assert set(wine.reg_query(scratch_key + r"\a\b\c")) == {"", "N"}


def test_delete_takes_the_subtree_and_absent_key_is_quiet(wine, regtool, scratch_key):
    sub = scratch_key.removeprefix("HKCU\\")
    regtool("set", sub + r"\v", "", "x")
    regtool("set", sub + r"\v\command", "", "y")
    regtool("set", sub + r"\sibling", "", "z")
    regtool("delete", sub + r"\v")
    assert wine.reg_query(scratch_key + r"\v") is None
    assert wine.reg_query(scratch_key + r"\sibling") == {"": ("REG_SZ", "z")}
    assert regtool("delete", sub + r"\v").returncode == 0
    # An empty subkey must never reach RegDeleteTreeW: HKCU keeps everything.
    assert regtool("delete", "").returncode == 1
    assert wine.reg_query(scratch_key + r"\sibling") is not None
    assert wine.reg_query(r"HKCU\Software\Wine\X11 Driver") is not None


def test_set_reports_status_when_the_key_cannot_be_created(wine, regtool, scratch_key):
    # A key name component longer than 255 characters is refused by RegCreateKeyExW.
    long_name = scratch_key.removeprefix("HKCU\\") + "\\" + "k" * 300
    r = regtool("set", long_name, "", "x")
    assert r.returncode == 1
    out = r.stdout.strip()
    assert out.startswith(f"regwrite {long_name}: ") and out.endswith(" (code 87)"), out
    assert wine.reg_query(scratch_key) is None or wine.reg_query(scratch_key + "\\" + "k" * 300) is None
