"""Takes a picture of each of the setup's nine message boxes under Wine, as the
README shows them: docs/boxes/box-<n>.png. Needs a Windows build and ImageMagick.

    AIQ_BUILD_DIR=build/windows /usr/bin/python3 scripts/screenshots.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("AIQ_BUILD_DIR", ROOT / "build" / "windows"))
OUT = ROOT / "docs" / "boxes"
# The box table as the build holds it: the caption every box carries.
CAPTION = json.loads((BUILD / "boxes.json").read_text(encoding="utf-8"))["caption"]


def main():
    if not shutil.which("import"):
        sys.exit("needs ImageMagick (apt-get install imagemagick)")
    work = Path(tempfile.mkdtemp(prefix="aiq-shots-"))
    env = dict(os.environ, WINEPREFIX=str(work / "prefix"), WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "900x400x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    env["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def driver(*args):
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", str(BUILD / "boxdriver.exe"), *args], env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.DEVNULL).returncode
            out.seek(0)
            return code, out.read().decode(errors="replace")

    try:
        (work / "prefix").mkdir()
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        subprocess.run(["wineboot", "-i"], env=env, check=True, **quiet)
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                        "/d", "N", "/f"], env=env, **quiet)
        OUT.mkdir(parents=True, exist_ok=True)
        for n in range(1, 10):
            shown = subprocess.Popen(["wine", str(BUILD / "boxshow.exe"), str(n)], env=env, **quiet)
            code, found = driver("find", CAPTION, "15000")
            if code != 0:
                sys.exit(f"box {n} did not show")
            time.sleep(0.5)  # let it finish painting
            target = OUT / f"box-{n}.png"
            subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", "-trim", "+repage",
                            "-strip", "-define", "png:exclude-chunks=date,time", str(target)], check=True)
            driver("closeall", CAPTION)
            shown.wait(15)
            print(target.relative_to(ROOT), json.loads(found.strip().splitlines()[-1])["text"].splitlines()[0])
    finally:
        subprocess.run(["wineserver", "-k"], env=env, **quiet)
        xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
