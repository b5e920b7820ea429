#!/usr/bin/python3
# Runs the installed program as the user this runs as, on a private Xvfb server inside the session
# bus of dbus-run-session, and checks what a technician would see: the window appears, the user's
# program folder is made with the shipped template and presets, and the certificate button fills a
# new document from that template in LibreOffice Writer.
#
# The button is pressed the way an assistive tool presses it: through the accessibility bus
# (AT-SPI), by the tab's and the button's accessible names; the program has no test hook. The
# document is read back through LibreOffice's own UNO bridge, on the pipe the program opened.
#
#   dbus-run-session -- /usr/bin/python3 package-check.py
# Exit status 0 when every check passed; the reason of a failure on standard error.
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import uno  # noqa: E402

PROGRAM = "/usr/bin/velmor-orlix-kalibr"
SHIPPED = "/usr/share/velmor-orlix-kalibr"
USER_FOLDER = os.path.expanduser("~/.local/share/velmor-orlix-kalibr")
TEMPLATE = "Заключение о калибровке - шаблон.dot"
LETTER_TEMPLATE = "Письмо о сроке калибровки - шаблон.dot"
PRESETS = "gsm_presets.json"
CAPTION = "Программа настройки тахографа ВЕЛМОР ORLIX"
# The caption of the program's error box (an automation error, a missing template).
ERROR_CAPTION = "Velmor_Orlix_Kalibr"
TAB = "Акт калибровки"
BUTTON = "Сформировать документ"
TACHOGRAPH_MODEL = "АО ТАРВИК, ВЕЛМОР ORLIX"
BOOKMARKS = 23
# The office may start twice on a new profile; the machine may be loaded.
TIMEOUT = 180


class CheckFailed(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT, interval=0.25):
    """Calls probe until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CheckFailed(f"{what}: not after {timeout} s")
        time.sleep(interval)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        raise CheckFailed("Xvfb did not start")
    return server, ":" + display


def window_titles():
    """The titles of the windows on the screen (mapped and viewable)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    titles = []
    for window, title in re.findall(r'^\s+(0x[0-9a-f]+) "(.*)":', tree, re.M):
        # Qt keeps unmapped windows of its own, one of them named after the application.
        stats = subprocess.run(["xwininfo", "-id", window, "-stats"], capture_output=True, text=True).stdout
        if "IsViewable" in stats:
            titles.append(title)
    return titles


def find_accessible(node, role, name, depth=0):
    """The first showing descendant of node with the role and the name."""
    if node is None or depth > 30:
        return None
    try:
        if node.get_role() == role and node.get_name() == name:
            states = node.get_state_set()
            if states.contains(Atspi.StateType.SHOWING):
                return node
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return None
    for index in range(count):
        found = find_accessible(node.get_child_at_index(index), role, name, depth + 1)
        if found:
            return found
    return None


def program_accessible(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            pass
    return None


def press(app, role, name):
    """Runs the first action (Qt's "Press") of the named control."""
    control = wait_for(f'the control "{name}" on the accessibility bus',
                       lambda: find_accessible(app, role, name), timeout=60)
    if Atspi.Action.get_n_actions(control) < 1 or not Atspi.Action.do_action(control, 0):
        raise CheckFailed(f'the control "{name}" cannot be pressed')


def offices():
    """(pid, UNO pipe name) of every office running as this user, from its command line."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                arguments = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if not arguments or not arguments[0].endswith("soffice.bin"):
            continue
        pipe = None
        for argument in arguments:
            match = re.match(r"--accept=pipe,name=([^;]+);", argument)
            if match:
                pipe = match.group(1)
        found.append((int(entry), pipe))
    return found


def office_pipe():
    """The UNO pipe of the office the program started."""
    pipes = [pipe for _, pipe in offices() if pipe]
    return pipes[0] if pipes else None


def filled_document(desktop):
    """The open text document with the template's bookmarks, once its last one holds a date (the
    template's placeholder is a line of underscores)."""
    components = desktop.getComponents().createEnumeration()
    while components.hasMoreElements():
        document = components.nextElement()
        if not hasattr(document, "getBookmarks"):
            continue
        bookmarks = document.getBookmarks()
        if bookmarks.hasByName("Дата"):
            if re.fullmatch(r"\d\d\.\d\d\.\d{4}", bookmarks.getByName("Дата").getAnchor().getString()):
                return document
    return None


def unless_error(probe):
    """probe, failing at once when the program shows its error box instead (an error of the
    word processor: no plugin, no office, a template the office cannot open)."""
    def probe_or_fail():
        if ERROR_CAPTION in window_titles():
            raise CheckFailed(f'the program showed its error box "{ERROR_CAPTION}"')
        return probe()
    return probe_or_fail


def check_certificate(pressed_on):
    pipe = wait_for("an office started by the program", unless_error(office_pipe))
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)

    def connect():
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except Exception:
            return None

    remote = wait_for("the office's UNO pipe", unless_error(connect))
    desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
    document = wait_for("a document with the template's bookmarks, filled",
                        unless_error(lambda: filled_document(desktop)))
    bookmarks = document.getBookmarks()
    if bookmarks.getCount() != BOOKMARKS:
        raise CheckFailed(f"the document has {bookmarks.getCount()} bookmarks, not {BOOKMARKS}")
    model = bookmarks.getByName("Модель_Тахографа").getAnchor().getString()
    if model != TACHOGRAPH_MODEL:
        raise CheckFailed(f'the tachograph model bookmark holds "{model}"')
    date = bookmarks.getByName("Дата").getAnchor().getString()
    days = {d.strftime("%d.%m.%Y") for d in (pressed_on, datetime.date.today())}
    if date not in days:
        raise CheckFailed(f'the date bookmark holds "{date}", not {" or ".join(sorted(days))}')
    if document.getURL():
        raise CheckFailed(f"the certificate is not a new document: {document.getURL()}")
    print(f"ok: the certificate button filled a new document ({BOOKMARKS} bookmarks, date {date})")

    # The office would keep the document for the technician; here it goes with the session.
    document.setModified(False)
    document.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass


def same_file(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def stop_child(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop(pid):
    """Ends a process that is not ours to wait for (the office, started by the program)."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def main():
    if os.path.exists(USER_FOLDER):
        raise CheckFailed(f"{USER_FOLDER} exists before the first start")
    # What a login session has: a private runtime folder for the user.
    runtime = tempfile.mkdtemp(prefix="kalibr-runtime-")
    os.environ["XDG_RUNTIME_DIR"] = runtime
    xvfb, display = start_xvfb()
    program = None
    try:
        environment = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        environment.pop("QT_QPA_PLATFORM", None)
        os.environ["DISPLAY"] = display
        program = subprocess.Popen([PROGRAM], env=environment)

        wait_for(f'the window "{CAPTION}"', lambda: CAPTION in window_titles() or program.poll() is not None)
        if program.poll() is not None:
            raise CheckFailed(f"the program ended with status {program.returncode}")
        print(f'ok: the window "{CAPTION}" appeared')

        for name in (TEMPLATE, LETTER_TEMPLATE, PRESETS):
            path = os.path.join(USER_FOLDER, name)
            if not os.path.isfile(path):
                raise CheckFailed(f"the program folder has no {name}")
            if not same_file(path, os.path.join(SHIPPED, name)):
                raise CheckFailed(f"{path} is not a copy of the shipped file")
        print(f"ok: {USER_FOLDER} holds the templates and the presets")

        Atspi.init()
        app = wait_for("the program on the accessibility bus", lambda: program_accessible(program.pid), timeout=60)
        press(app, Atspi.Role.PAGE_TAB, TAB)
        pressed_on = datetime.date.today()
        press(app, Atspi.Role.PUSH_BUTTON, BUTTON)
        check_certificate(pressed_on)
        if program.poll() is not None:
            raise CheckFailed(f"the program ended with status {program.returncode}")
    finally:
        if program is not None:
            stop_child(program)
        # The office outlives the program: it holds the technician's document. On a new profile
        # it may have started twice, so every one of ours is ended.
        for pid, _ in offices():
            stop(pid)
        stop_child(xvfb)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
