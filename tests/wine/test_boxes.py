"""Every message box of the setup, shown through the real msg and the Win32 adapter:
what the user sees, what MessageBoxW was handed, and that the answer comes back."""

import pytest

from rig import box_style, box_text, caption, confirmation, messagebox_calls, topmost_style, wine_version

CAPTION = caption()
MB_TOPMOST = topmost_style()
DIR = r"C:\users\t\AppData\Local\Programs\AI Quillsift"

OK, OK_CANCEL, YES_NO = ["OK"], ["OK", "Cancel"], ["Yes", "No"]

# (argument of boxshow, text, style passed by the caller, buttons, icon, default, press, answer)
CASES = [
    ("1", confirmation(DIR), box_style(1), OK_CANCEL, "information", "OK", "Cancel", 2),
    ("1r", confirmation(DIR, replacing=True), box_style(1), OK_CANCEL, "information", "OK", "OK", 1),
    ("2", box_text(2) + "mkdir " + DIR + ": Access denied.", box_style(2), OK, "error", "OK", "OK", 1),
    ("3", box_text(3) + "write " + DIR + "\\AIQuillsift.exe.new: There is not enough space on the disk.",
     box_style(3), OK, "error", "OK", "OK", 1),
    ("4", box_text(4), box_style(4), YES_NO, "question", "Yes", "Yes", 6),
    ("5", box_text(5), box_style(5), YES_NO, "information", "Yes", "No", 7),
    ("6", box_text(6), box_style(6), OK_CANCEL, "warning", "OK", "OK", 1),
    ("7", box_text(7), box_style(7), OK_CANCEL, "question", "OK", "Cancel", 2),
    ("8", box_text(8), box_style(8), YES_NO, "question", "No", "No", 7),
    ("9", box_text(9), box_style(9), OK, "information", "OK", "OK", 1),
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

    [call] = messagebox_calls(result.stderr)
    assert call.owner == 0
    assert call.caption == CAPTION
    assert call.style == style | MB_TOPMOST
    # Windows (and Wine 10) give such a box WS_EX_TOPMOST; Wine 8 ignores MB_TOPMOST for
    # the window, so there only the call above can show it.
    if wine_version() >= (10, 0):
        assert box.topmost


def test_text_with_nul_shows_empty_box_and_still_answers(wine, build, boxes):
    proc = wine.spawn(build.tool("boxshow"), "nul", relay_messagebox=True)
    box = boxes.next()
    assert (box.caption, box.text, box.buttons) == (CAPTION, "", OK_CANCEL)
    box.press("Cancel")
    result = wine.finish(proc)
    assert result.returncode == 2
    [call] = messagebox_calls(result.stderr)
    assert call.text is None
    assert call.style == box_style(1) | MB_TOPMOST


@pytest.mark.parametrize("which, answer", [("1", 1), ("4", 6), ("8", 7)])
def test_enter_answers_with_the_default_button(wine, build, boxes, which, answer):
    # Box 8 keeps the settings when the user just presses Enter.
    proc = wine.spawn(build.tool("boxshow"), which)
    boxes.next().enter()
    assert wine.finish(proc).returncode == answer
