"""A fresh user profile inside the prefix, and the registry keys the setup writes for it."""

from __future__ import annotations

import itertools
import shutil
from pathlib import Path

from .wine import Wine

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift"
VERB_TYPES = ("image", "text", ".docx", ".md", ".html", ".webp")
APP_EXE = "AIQuillsift.exe"
UNINSTALLER = "Uninstall AI Quillsift.exe"
VERB_KEYS = tuple(rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift" for t in VERB_TYPES)

_numbers = itertools.count(1)


class Profile:
    def __init__(self, wine: Wine, name: str | None = None):
        self._wine = wine
        self.name = name or f"t{next(_numbers)}"
        self.root = rf"C:\users\{self.name}"
        self.local = rf"{self.root}\AppData\Local"
        self.roaming = rf"{self.root}\AppData\Roaming"
        self.start_menu_programs = rf"{self.roaming}\Microsoft\Windows\Start Menu\Programs"
        self.desktop = rf"{self.root}\Desktop"
        self.install_dir = rf"{self.local}\Programs\AI Quillsift"
        self.app_exe = rf"{self.install_dir}\{APP_EXE}"
        self.uninstaller = rf"{self.install_dir}\{UNINSTALLER}"
        # the application's running-instance record
        self.record = rf"{self.local}\Venmoor\AI Quillsift\running.json"
        self.env = {"LOCALAPPDATA": self.local, "APPDATA": self.roaming, "USERPROFILE": self.root}

    def unix(self, win_path: str) -> Path:
        return self._wine.unixpath(win_path)

    def create(self) -> None:
        for folder in (self.local, self.start_menu_programs, self.desktop):
            self.unix(folder).mkdir(parents=True, exist_ok=True)

    def clean(self) -> None:
        """Takes away what any run of the setup may have left: the uninstall entry, the
        context-menu verbs and the profile folder (the registry is one for all profiles)."""
        self._wine.reg_delete_many([UNINSTALL_KEY, *VERB_KEYS])
        shutil.rmtree(self.unix(self.root), ignore_errors=True)
