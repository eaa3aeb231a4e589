"""The Wine rig: the Windows build, a throwaway Wine prefix on its own Xvfb display, fresh
user profiles, a driver of message boxes and loopback endpoints. Tests reach it through
the fixtures of tests/conftest.py (which puts this folder on the import path) and import
its names from `rig`; scripts and the benchmark import it directly:

    sys.path.insert(0, str(REPO / "tests" / "wine"))
    from rig import Build, Wine

    with Wine(workdir, Build.from_env()) as wine:
        with wine.started(exe, "/S") as proc:
            ...
            result = wine.finish(proc)
"""

from .box_table import box_style, box_text, caption, confirmation, topmost_style
from .boxes import Box, Boxes
from .build import REPO, SETUP_EXE, Build, build_windows, copy_source_tree
from .endpoint import Endpoint, dead_port, response
from .profile import APP_EXE, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, VERB_TYPES, Profile
from .relay import MessageBoxCall, messagebox_calls
from .trace import PREFIX, WINEDEBUG, trace_lines, trace_lines_once
from .wine import HANG, Unavailable, Wine, run_captured, wait_for, wine_version

__all__ = [
    "box_style", "box_text", "caption", "confirmation", "topmost_style", "Box", "Boxes", "REPO", "SETUP_EXE",
    "Build", "build_windows", "copy_source_tree", "Endpoint", "dead_port", "response", "APP_EXE", "UNINSTALL_KEY",
    "UNINSTALLER",
    "VERB_KEYS", "VERB_TYPES", "Profile", "MessageBoxCall", "messagebox_calls", "Unavailable", "Wine",
    "run_captured", "wait_for", "HANG", "wine_version", "PREFIX", "WINEDEBUG", "trace_lines", "trace_lines_once",
]
