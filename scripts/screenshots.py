"""Takes a picture of each of the setup's nine message boxes under Wine, as the
README shows them: docs/boxes/box-<n>.png. Needs a Windows build and ImageMagick.

    AIQ_BUILD_DIR=build/windows /usr/bin/python3 scripts/screenshots.py
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))
from rig import Boxes, Build, Wine  # noqa: E402

OUT = ROOT / "docs" / "boxes"


def main():
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    if not shutil.which("import"):
        sys.exit("needs ImageMagick (apt-get install imagemagick)")
    build = Build.from_env()
    work = Path(tempfile.mkdtemp(prefix="aiq-shots-"))
    try:
        # A small screen: the pictures are trimmed to the box, which sits in its middle.
        with Wine(work, build, screen="900x400x24") as wine:
            boxes = Boxes(wine, build)
            OUT.mkdir(parents=True, exist_ok=True)
            for n in range(1, 10):
                with wine.started(build.tool("boxshow"), str(n)) as shown:
                    box = boxes.find(15)
                    if box is None:
                        sys.exit(f"box {n} did not show")
                    time.sleep(0.5)  # let it finish painting
                    target = OUT / f"box-{n}.png"
                    subprocess.run(["import", "-display", wine.display, "-window", "root", "-trim", "+repage",
                                    "-strip", "-define", "png:exclude-chunks=date,time", str(target)], check=True)
                    boxes.close_all()
                    wine.finish(shown, timeout=15)
                print(target.relative_to(ROOT), box.text.splitlines()[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
