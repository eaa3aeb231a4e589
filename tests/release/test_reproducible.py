"""Two clean builds of the same sources, in different folders, give the same executable."""

import hashlib

from rig import build_windows, copy_source_tree


def first_differences(a: bytes, b: bytes, limit=8):
    found = [i for i in range(min(len(a), len(b))) if a[i] != b[i]][:limit]
    return [f"0x{i:x}: {a[i]:02x} != {b[i]:02x}" for i in found]


def test_two_clean_builds_are_byte_identical(tmp_path):
    # Different depths and names, so that any absolute path that leaks into the image shows.
    trees = [(tmp_path / "one" / "src", "build"),
             (tmp_path / "second-checkout" / "aiq" / "source", "out-of-tree-build")]
    images = []
    for source, build_name in trees:
        copy_source_tree(source)
        build = source / build_name
        configure = build_windows(source, build)
        assert "built unsigned" in configure.stdout
        images.append((build / "AIQuillsift-Setup.exe").read_bytes())

    one, two = images
    assert len(one) == len(two), (len(one), len(two))
    assert hashlib.sha256(one).hexdigest() == hashlib.sha256(two).hexdigest(), first_differences(one, two)
