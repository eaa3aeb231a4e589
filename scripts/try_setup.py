"""Tries the built setup under Wine in a throwaway prefix and shows what it did."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("AIQ_BUILD_DIR", ROOT / "build" / "windows"))
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift"
TARGETS = ["image", "text", ".docx", ".md", ".html", ".webp"]


def say(title):
    print(f"\n=== {title}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--interactive", action="store_true", help="use $DISPLAY and answer the boxes yourself")
    args = ap.parse_args()

    work = Path(tempfile.mkdtemp(prefix="aiq-try-"))
    env = dict(os.environ, WINEPREFIX=str(work / "prefix"), WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    xvfb = None
    if not args.interactive:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()
    elif not env.get("DISPLAY"):
        sys.exit("--interactive needs a display ($DISPLAY)")

    def wine(*a):
        # Output through files, waiting on the process: Wine's service processes inherit
        # the handles and would keep pipes open long after the program has ended.
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", *map(str, a)], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.DEVNULL).returncode
            out.seek(0)
            text = out.read().decode(errors="replace").replace("\r\n", "\n")
        return subprocess.CompletedProcess(a, code, text, "")

    try:
        say("Preparing a fresh 64-bit Wine prefix")
        (work / "prefix").mkdir()
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        if not args.interactive:
            wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
        # Wine's own powershell.exe does nothing; the tests' stand-in makes real shortcuts.
        stand_in = BUILD / "powershell.exe"
        if stand_in.exists():
            bin_dir = work / "bin"
            bin_dir.mkdir()
            shutil.copy(stand_in, bin_dir / "powershell.exe")
            env["WINEPATH"] = wine("winepath", "-w", bin_dir).stdout.strip()
            print("PowerShell stand-in of the tests first on PATH:", env["WINEPATH"])
        local = wine("cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.strip()
        install_dir = Path(wine("winepath", "-u", local + r"\Programs\AI Quillsift").stdout.strip())
        downloads = work / "Downloads"
        downloads.mkdir()
        setup = downloads / "AIQuillsift-Setup.exe"
        shutil.copy(BUILD / "AIQuillsift-Setup.exe", setup)
        print(f"setup: {setup} ({setup.stat().st_size:,} bytes)")

        if args.interactive:
            say("Running the setup on your display: answer its boxes")
            r = wine(setup)
        else:
            say("Silent install: AIQuillsift-Setup.exe /S")
            t0 = time.monotonic()
            r = wine(setup, "/S")
            print(f"exit code {r.returncode} after {time.monotonic() - t0:.1f} s")

        say(f"Install folder {local}\\Programs\\AI Quillsift")
        if install_dir.exists():
            for f in sorted(install_dir.iterdir()):
                print(f"  {f.stat().st_size:>12,}  {f.name}")
        else:
            print("  (missing)")

        say("Shortcuts")
        appdata = wine("cmd", "/c", "echo", "%APPDATA%").stdout.strip()
        profile = wine("cmd", "/c", "echo", "%USERPROFILE%").stdout.strip()
        links = [appdata + r"\Microsoft\Windows\Start Menu\Programs\AI Quillsift.lnk",
                 profile + r"\Desktop\AI Quillsift.lnk"]
        for win in links:
            unix = Path(wine("winepath", "-u", win).stdout.strip())
            print(f"  {win}: {'present' if unix.exists() else 'missing'}")
            if unix.exists() and shutil.which("lnkinfo"):
                info = subprocess.run(["lnkinfo", str(unix)], capture_output=True, text=True, errors="replace").stdout
                for line in info.splitlines():
                    if any(k in line for k in ("Local path", "Working directory", "Icon location", "Description")):
                        print("     " + line.strip())

        say("Registry: the uninstall entry")
        print(wine("reg", "query", UNINSTALL_KEY).stdout.rstrip() or "  (missing)")
        say("Registry: the context-menu verbs")
        for t in TARGETS:
            key = rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift"
            q = wine("reg", "query", key, "/s").stdout
            print(f"  {t}: " + ("present" if "Check with AI Quillsift" in q else "missing"))
        say("Wine's list of installed programs (wine uninstaller --list)")
        print(wine("uninstaller", "--list").stdout.rstrip())

        if args.interactive:
            say("Running the uninstaller as the list of installed apps would: answer its boxes")
            wine(install_dir / "Uninstall AI Quillsift.exe")
        else:
            say("The entry's QuietUninstallString, run as Windows runs it")
            q = wine("reg", "query", UNINSTALL_KEY, "/v", "QuietUninstallString").stdout
            print("  " + next((l.split("REG_SZ", 1)[1].strip() for l in q.splitlines() if "REG_SZ" in l), "(missing)"))
            r = wine(BUILD / "rawrun.exe", "--entry", "QuietUninstallString")
            print(f"  exit code {r.returncode}")
        time.sleep(4)  # the install folder goes about two seconds after the uninstaller ends

        say("What remains")
        print(f"  install folder: {'still there: ' + str(sorted(p.name for p in install_dir.iterdir())) if install_dir.exists() else 'gone'}")
        for win in links:
            unix = Path(wine("winepath", "-u", win).stdout.strip())
            print(f"  {win}: {'still there' if unix.exists() else 'gone'}")
        print("  uninstall entry: " + ("still there" if wine("reg", "query", UNINSTALL_KEY).returncode == 0 else "gone"))
        left = [t for t in TARGETS if wine("reg", "query",
                rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift").returncode == 0]
        print("  context-menu verbs: " + (", ".join(left) if left else "gone"))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if xvfb:
            xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
