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
sys.path.insert(0, str(ROOT / "tests" / "wine"))
from rig import UNINSTALL_KEY, UNINSTALLER, VERB_TYPES, WINEDEBUG, Build, Wine, trace_lines_once  # noqa: E402


def say(title):
    print(f"\n=== {title}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--interactive", action="store_true", help="use $DISPLAY and answer the boxes yourself")
    ap.add_argument("--trace", action="store_true",
                    help="print the setup's own trace lines (install and uninstall), once each, unescaped")
    args = ap.parse_args()

    build = Build.from_env()
    if args.interactive and not os.environ.get("DISPLAY"):
        sys.exit("--interactive needs a display ($DISPLAY)")
    work = Path(tempfile.mkdtemp(prefix="aiq-try-"))
    rig = Wine(work, build, display=os.environ["DISPLAY"] if args.interactive else None, screen="1280x800x24")

    def wine(*a, timeout=None):
        return rig.run(*a, timeout=timeout)

    def traced(*a):
        """Runs the setup or its uninstaller; with --trace, prints its trace lines."""
        r = rig.run(*a, unix_env={"WINEDEBUG": WINEDEBUG} if args.trace else None)
        if args.trace:
            for line in trace_lines_once(r.stderr):
                print("  | " + line)
        return r

    try:
        say("Preparing a fresh 64-bit Wine prefix")
        rig.start()
        # Wine's own powershell.exe does nothing; the tests' stand-in makes real shortcuts.
        stand_in = build.dir / "powershell.exe"
        if stand_in.exists():
            bin_dir = work / "bin"
            bin_dir.mkdir()
            shutil.copy(stand_in, bin_dir / "powershell.exe")
            rig.env["WINEPATH"] = rig.winpath(bin_dir)
            print("PowerShell stand-in of the tests first on PATH:", rig.env["WINEPATH"])
        local = wine("cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.strip()
        install_dir = Path(wine("winepath", "-u", local + r"\Programs\AI Quillsift").stdout.strip())
        downloads = work / "Downloads"
        downloads.mkdir()
        setup = downloads / "AIQuillsift-Setup.exe"
        shutil.copy(build.setup_exe, setup)
        print(f"setup: {setup} ({setup.stat().st_size:,} bytes)")

        if args.interactive:
            say("Running the setup on your display: answer its boxes")
            r = traced(setup)
        else:
            say("Silent install: AIQuillsift-Setup.exe /S")
            t0 = time.monotonic()
            r = traced(setup, "/S")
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
        for t in VERB_TYPES:
            key = rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift"
            q = wine("reg", "query", key, "/s").stdout
            print(f"  {t}: " + ("present" if "Check with AI Quillsift" in q else "missing"))
        say("Wine's list of installed programs (wine uninstaller --list)")
        listed = wine("uninstaller", "--list")
        print((listed.stdout + listed.stderr).rstrip())  # Wine 10 lists on stderr

        if args.interactive:
            say("Running the uninstaller as the list of installed apps would: answer its boxes")
            traced(install_dir / UNINSTALLER)
        else:
            say("The entry's QuietUninstallString, run as Windows runs it")
            q = wine("reg", "query", UNINSTALL_KEY, "/v", "QuietUninstallString").stdout
            print("  " + next((l.split("REG_SZ", 1)[1].strip() for l in q.splitlines() if "REG_SZ" in l), "(missing)"))
            r = traced(build.tool("rawrun"), "--entry", "QuietUninstallString")
            print(f"  exit code {r.returncode}")
        time.sleep(4)  # the install folder goes about two seconds after the uninstaller ends

        say("What remains")
        print(f"  install folder: {'still there: ' + str(sorted(p.name for p in install_dir.iterdir())) if install_dir.exists() else 'gone'}")
        for win in links:
            unix = Path(wine("winepath", "-u", win).stdout.strip())
            print(f"  {win}: {'still there' if unix.exists() else 'gone'}")
        print("  uninstall entry: " + ("still there" if wine("reg", "query", UNINSTALL_KEY).returncode == 0 else "gone"))
        left = [t for t in VERB_TYPES if wine("reg", "query",
                rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift").returncode == 0]
        print("  context-menu verbs: " + (", ".join(left) if left else "gone"))
    finally:
        rig.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
