"""Every message box of the setup, shown through the real msg and the Win32 adapter:
what the user sees, what MessageBoxW was handed, and that the answer comes back."""

import pytest

from conftest import CAPTION, messagebox_calls

MB_TOPMOST = 0x40000
DIR = r"C:\users\t\AppData\Local\Programs\AI Quillsift"
HEAD = (
    "Install AI Quillsift 1.0 for Windows?\n\n"
    "AI Quillsift finds and removes hidden code in text and images copied from ChatGPT.\n\n"
)
WHERE = "It installs just for you (no administrator needed) in:\n"

OK, OK_CANCEL, YES_NO = ["OK"], ["OK", "Cancel"], ["Yes", "No"]

# (argument of boxshow, text, style passed by the caller, buttons, icon, default, press, answer)
CASES = [
    ("1", HEAD + WHERE + DIR + "\n\n", 65, OK_CANCEL, "information", "OK", "Cancel", 2),
    ("1r", HEAD + "This replaces the AI Quillsift already installed.\n\n" + WHERE + DIR + "\n\n",
     65, OK_CANCEL, "information", "OK", "OK", 1),
    ("2", "Setup couldn't create the install folder:\nmkdir " + DIR + ": Access denied.",
     16, OK, "error", "OK", "OK", 1),
    ("3", "Setup couldn't copy AI Quillsift:\nwrite " + DIR + "\\AIQuillsift.exe.new: There is not enough space on the disk.",
     16, OK, "error", "OK", "OK", 1),
    ("4", "Put a AI Quillsift shortcut on your desktop?", 36, YES_NO, "question", "Yes", "Yes", 6),
    ("5", "AI Quillsift is installed.\n\nFind it in the Start menu, or right-click an image, text file or Word "
     "document in File Explorer and choose \u201cCheck with AI Quillsift\u201d (on Windows 11, under "
     "\u201cShow more options\u201d).\n\nOpen AI Quillsift now?", 68, YES_NO, "information", "Yes", "No", 7),
    ("6", "AI Quillsift is open. Close the AI Quillsift window, then click OK.",
     49, OK_CANCEL, "warning", "OK", "OK", 1),
    ("7", "Remove AI Quillsift from this PC?\n\nFiles you cleaned stay as they are.",
     33, OK_CANCEL, "question", "OK", "Cancel", 2),
    ("8", "Delete your AI Quillsift settings too?\n\nYes = delete them\nNo = keep them (recommended)",
     292, YES_NO, "question", "No", "No", 7),
    ("9", "AI Quillsift has been removed. Thank you for using it!", 64, OK, "information", "OK", "OK", 1),
]


@pytest.mark.parametrize("which,text,style,buttons,icon,default,press,answer", CASES, ids=[c[0] for c in CASES])
def test_box_shows_and_answers(wine, build, boxes, which, text, style, buttons, icon, default, press, answer):
    proc = wine.spawn(build.tool("boxshow"), which, relay_messagebox=True)
    box = boxes.next()
    assert (box.caption, box.text) == (CAPTION, text)
    assert (box.buttons, box.icon, box.default) == (buttons, icon, default)
    box.press(press)
    result = wine.finish(proc)
    assert result.returncode == answer

    # Wine does not show MB_TOPMOST on the window; the call itself must carry it.
    [call] = messagebox_calls(result.stderr)
    assert call.owner == 0
    assert call.caption == CAPTION
    assert call.style == style | MB_TOPMOST


def test_text_with_nul_shows_empty_box_and_still_answers(wine, build, boxes):
    proc = wine.spawn(build.tool("boxshow"), "nul", relay_messagebox=True)
    box = boxes.next()
    assert (box.caption, box.text, box.buttons) == (CAPTION, "", OK_CANCEL)
    box.press("Cancel")
    result = wine.finish(proc)
    assert result.returncode == 2
    [call] = messagebox_calls(result.stderr)
    assert call.text is None
    assert call.style == 65 | MB_TOPMOST


@pytest.mark.parametrize("which, answer", [("1", 1), ("4", 6), ("8", 7)])
def test_enter_answers_with_the_default_button(wine, build, boxes, which, answer):
    # Box 8 keeps the settings when the user just presses Enter.
    proc = wine.spawn(build.tool("boxshow"), which)
    boxes.next().enter()
    assert wine.finish(proc).returncode == answer
