"""The Wine rig: the Windows build, a throwaway Wine prefix on its own Xvfb display, fresh
user profiles and a driver of message boxes. The Wine tests reach it through the fixtures
of ../conftest.py; scripts and other tests import it directly:

    sys.path.insert(0, str(REPO / "tests" / "wine"))
    from rig import Build, Wine

    with Wine(workdir, Build.from_env()) as wine:
        with wine.started(exe, "/S") as proc:
            ...
            result = wine.finish(proc)
"""

from .box_table import box_style, box_text, caption, confirmation
from .boxes import Box, Boxes
from .build import REPO, SETUP_EXE, Build
from .profile import UNINSTALL_KEY, VERB_KEYS, VERB_TYPES, Profile
from .relay import MessageBoxCall, messagebox_calls
from .wine import Unavailable, Wine, run_captured, wait_for, wine_version

__all__ = [
    "box_style", "box_text", "caption", "confirmation", "Box", "Boxes", "REPO", "SETUP_EXE", "Build", "UNINSTALL_KEY", "VERB_KEYS", "VERB_TYPES",
    "Profile", "MessageBoxCall", "messagebox_calls", "Unavailable", "Wine", "run_captured", "wait_for", "wine_version",
]
