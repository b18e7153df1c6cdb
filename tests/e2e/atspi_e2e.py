# Reads luapad's window over AT-SPI as a screen reader does and presses its button through
# the button's action; exits non-zero with the reason on a fault. With --start-bus it only
# starts the accessibility bus; with --minimized it only checks the window's role and name.
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# get_action_name is deprecated in newer libatspi, not in Debian 12's.
warnings.simplefilter("ignore", DeprecationWarning)


def window_fact(name):
    """What the window should be, as the tests define it (the tool window_fact)."""
    tool = os.environ["WINDOW_FACT"]  # as lib.sh has it
    return subprocess.run([tool, name], check=True, capture_output=True, encoding="utf-8").stdout


CAPTION = window_fact("caption")
MEMO_NAME = window_fact("memo_name")
MEMO_DESCRIPTION = window_fact("memo_description")
BUTTON_NAME = window_fact("button_caption")


def application(name):
    """The accessible application called `name`, once it has shown its window."""
    end = time.monotonic() + int(os.environ["PATIENCE"])  # as lib.sh has it
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name and app.get_child_count() > 0:
                return app
        time.sleep(0.1)
    sys.exit(f"no accessible application {name}")


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def only(nodes, what):
    if len(nodes) != 1:
        sys.exit(f"expected one {what}, found {[(n.get_role_name(), n.get_name()) for n in nodes]}")
    return nodes[0]


if sys.argv[1:] == ["--start-bus"]:  # asking for the desktop starts the bus and registry
    Atspi.get_desktop(0).get_child_count()
    sys.exit(0)

app = application("luapad")
window = only(children(app), "window")
if (window.get_role(), window.get_name()) != (Atspi.Role.FRAME, CAPTION):
    sys.exit(f"window is a {window.get_role_name()} named {window.get_name()!r}")
if sys.argv[1:] == ["--minimized"]:
    sys.exit(0)

controls = children(window)
memo = only([c for c in controls if c.get_role() == Atspi.Role.TEXT], "text box")
if (memo.get_name(), memo.get_description()) != (MEMO_NAME, MEMO_DESCRIPTION):
    sys.exit(f"text box named {memo.get_name()!r}, described {memo.get_description()!r}")
if not memo.get_state_set().contains(Atspi.StateType.EDITABLE):
    sys.exit("the text box is not editable")

button = only([c for c in controls if c.get_role() == Atspi.Role.PUSH_BUTTON], "button")
if button.get_name() != BUTTON_NAME:
    sys.exit(f"button named {button.get_name()!r}")
actions = [button.get_action_name(i) for i in range(button.get_n_actions())]
if "Press" not in actions:
    sys.exit(f"the button's actions are {actions}")
button.do_action(actions.index("Press"))
print("pressed", BUTTON_NAME)
