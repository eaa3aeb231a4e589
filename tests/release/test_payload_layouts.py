"""Builds whose payload is cut into many small blocks install the same files under Wine:
several workers then stream their blocks into one file at once, which the default build,
whose payload fits one block, never does."""

import pytest

from rig import HANG, REPO, Build, Profile, build_windows

SMALL_BLOCK = "AIQ_PAYLOAD_BLOCK_SIZE=65536"


@pytest.mark.parametrize("layout", ["lzma", "none"])
def test_small_blocks_install_the_payload_byte_for_byte(layout, tmp_path, wine_for):
    build = tmp_path / "build"
    build_windows(REPO, build, SMALL_BLOCK, f"AIQ_PAYLOAD_COMPRESSION={layout}",
                  targets=("setup", "launcher"))  # the Wine rig starts programs through the launcher
    stage = build / "payload-stage"
    expected = {p.name: p.read_bytes() for p in stage.iterdir()}
    assert max(len(b) for b in expected.values()) > 3 * 65536  # one file spans several blocks
    with wine_for(Build(build)) as wine:
        profile = Profile(wine, "blocks")
        profile.create()
        result = wine.run(build / "AIQuillsift-Setup.exe", "/S", env=profile.env, timeout=HANG)
        assert result.returncode == 0, result.stderr[-2000:]
        installed = profile.unix(profile.install_dir)
        assert {name: (installed / name).read_bytes() for name in expected} == expected
        assert not list(installed.glob("*.new"))
