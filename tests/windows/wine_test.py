"""The Windows program under wine 8, in one fresh prefix for all cases, under a virtual X server.

usage: wine_test.py STATE_DIR setup ICU_DLL KEEPER
                                                 a fresh prefix, wineboot, no crash dialog, icu.dll, and
                                                 its desktop held open
       wine_test.py STATE_DIR cleanup            stops the prefix's wineserver and the X server
       wine_test.py STATE_DIR start EXE LOADER_X64 LOADER_X86
                                                 start failures: exit status 101 and the message on stderr
       wine_test.py STATE_DIR open PROBE RECORDER ADDRESSES
                                                 the opener's launches, recorded by a fake xdg-open behind
                                                 wine's handler, and by a handler of the test's own that the
                                                 shell starts through its command line; ADDRESSES is the
                                                 table of hostile addresses and what they must become
       wine_test.py STATE_DIR probe EXE ARGS...  a self-checking test program; its exit status is the result
       wine_test.py STATE_DIR glue EXE FAKE_LOADER ICON_32_RGBA
                                                 the program's WebView2 glue, against a loader of the test's own

No WebView2 runtime can be had here: without one, CreateCoreWebView2EnvironmentWithOptions fails at once,
which is the one start failure after the loader that can be shown.
"""
import collections
import ctypes
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

import wine_prefix

STATE = os.path.abspath(sys.argv[1])
PREFIX = os.path.join(STATE, "prefix")


def environment(**extra):
    with open(os.path.join(STATE, "display.json")) as f:
        display = json.load(f)["display"]
    return wine_prefix.environment(PREFIX, display, **extra)


def setup(icu_dll, keeper):
    cleanup()
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(PREFIX)
    # The display outlives this process: the cases run in processes of their own.
    xvfb, display = wine_prefix.start_x_server("2560x1600x24", start_new_session=True)
    with open(os.path.join(STATE, "display.json"), "w") as f:
        json.dump({"display": display, "xvfb": xvfb.pid}, f)
    env = environment()
    # winebrowser tries a list of programs; the desktop's own handlers, and nothing before them.
    wine_prefix.boot(env, {"Browsers": "xdg-open", "Mailers": "xdg-email"})
    # Windows 10 1903 and later carry icu.dll in System32; wine 8 has none, and the URL library needs it for
    # non-ASCII hosts (test_without_icu takes it away again).
    shutil.copy(icu_dll, os.path.join(PREFIX, "drive_c", "windows", "system32", "icu.dll"))
    # One server for all cases, so that no case pays for its start. It and the programs it serves outlive this
    # process, so they get none of its standard streams, which the test runner reads to their end.
    quiet = {"stdin": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "start_new_session": True}
    subprocess.Popen(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL, **quiet)
    # And one desktop: a case's program must never start while wine closes the desktop of the one before.
    held = subprocess.Popen(["wine", keeper], env=env, stdout=subprocess.PIPE, text=True, **quiet)
    if held.stdout.readline().strip() != "ready":
        sys.exit("the desktop keeper did not start: status %s" % held.wait())


def cleanup():
    try:
        with open(os.path.join(STATE, "display.json")) as f:
            xvfb = json.load(f)["xvfb"]
    except (OSError, ValueError, KeyError):
        return
    subprocess.run(["wineserver", "-k"], env=environment(), timeout=60)
    try:
        os.kill(xvfb, signal.SIGTERM)
    except ProcessLookupError:
        pass


def set_dpi(dpi):
    """The system DPI that programs started from now on see (wine reads it at start)."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    str(dpi), "/f"], env=environment(), check=True, stdout=subprocess.DEVNULL, timeout=60)


def wine(*args, env=None, timeout=60, cwd=None):
    return subprocess.run(["wine", *args], env=env or environment(), capture_output=True, text=True,
                          timeout=timeout, cwd=cwd)


class StartFailures(unittest.TestCase):
    EXE = LOADER_X64 = LOADER_X86 = None

    def folder(self, name, loader):
        """A folder holding kestrova.exe and, if given, a WebView2Loader.dll."""
        path = os.path.join(STATE, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        shutil.copy(self.EXE, path)
        if loader:
            shutil.copy(loader, os.path.join(path, "WebView2Loader.dll"))
        return os.path.join(path, "kestrova.exe")

    def test_start_failures(self):
        prefix = "error while running kestrova application: "
        cases = [
            ("no-runtime", self.LOADER_X64,
             prefix + "CreateCoreWebView2EnvironmentWithOptions failed: HRESULT 0x80070002"),
            ("no-loader", None, prefix + "LoadLibraryW(WebView2Loader.dll) failed: error 126"),
            ("x86-loader", self.LOADER_X86, prefix + "LoadLibraryW(WebView2Loader.dll) failed: error 193"),
        ]
        for name, loader, message in cases:
            with self.subTest(name):
                ran = wine(self.folder(name, loader))
                self.assertEqual(ran.returncode, 101, ran.stderr)
                lines = ran.stderr.splitlines()
                self.assertEqual(len(lines), 1, ran.stderr)
                self.assertTrue(lines[0].startswith(message), ran.stderr)


def desktop_handlers(name):
    """An environment whose xdg-open and xdg-email, first on PATH, record each launch; and the record's path."""
    bin_dir = os.path.join(STATE, name + "-bin")
    record = os.path.join(STATE, name + "-launches.txt")
    shutil.rmtree(bin_dir, ignore_errors=True)
    if os.path.exists(record):
        os.remove(record)
    wine_prefix.recording_handlers(bin_dir, record)
    return environment(PATH=bin_dir + os.pathsep + os.environ["PATH"]), record


PR_SET_CHILD_SUBREAPER = 36  # <linux/prctl.h>


def adopt_orphans():
    """Makes this process the one that the orphans of the programs it runs are handed to, so that it can wait
    for what a program under test started and did not wait for: the opener's handlers, and theirs."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def children():
    """The processes whose parent is this one, with their command lines."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # it has ended meanwhile
        # The fields after the command name, which may hold spaces and parentheses: state, parent, ...
        if int(stat[stat.rindex(")") + 2:].split()[1]) == os.getpid():
            found[int(entry)] = command
    return found


def wait_for_orphans(timeout=30):
    """Waits until every process that the programs run here left behind has ended, and reaps them. Their ends
    are waited for as events (pidfds); one that a process starts before it ends is its orphan next."""
    deadline = time.monotonic() + timeout
    while left := children():
        fds = []
        try:
            for pid in left:
                try:
                    fds.append(os.pidfd_open(pid))
                except ProcessLookupError:
                    pass
            remaining = deadline - time.monotonic()
            if fds and (remaining <= 0 or not select.select(fds, [], [], remaining)[0]):
                raise AssertionError("still running %d s after the program: %s" % (timeout, left))
        finally:
            for fd in fds:
                os.close(fd)
        for pid in left:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def launches(record):
    """The recorded launches, sorted, once every process that the program under test started has ended."""
    wait_for_orphans()
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return sorted(f.read().splitlines())


def hand_to_opener(probe, addresses, env=None):
    """Runs the opener probe with `addresses`, which reach it as they are, through a file."""
    path = os.path.join(STATE, "addresses.bin")
    with open(path, "wb") as f:
        f.write(b"".join(address.encode() + b"\0" for address in addresses))
    return wine(probe, "Z:" + path, env=env)


class Opener(unittest.TestCase):
    PROBE = RECORDER = ADDRESSES = None
    maxDiff = None

    def hostile(self):
        with open(self.ADDRESSES) as f:
            return json.load(f)

    def test_launches(self):
        # What the probe is handed, and what the handler must get as its one argument (None: no launch).
        cases = [
            ("https://play.kestrova.com/shop?item=7", "xdg-open https://play.kestrova.com/shop?item=7"),
            ("HTTP://Example.COM:80/a/../b", "xdg-open http://example.com/b"),
            ("https://checkout.stripe.com/c/pay#frag", "xdg-open https://checkout.stripe.com/c/pay#frag"),
            ("mailto:help@kestrova.com", "xdg-email mailto:help@kestrova.com"),
            ("file:///etc/passwd", None),
            ("javascript:alert(1)", None),
            ("kestrova-open-external:https://a.example/", None),
            ("/relative/path", None),
            ("", None),
        ]
        # And the hostile addresses, which wine's own handler gets through its command line ("winebrowser.exe"
        # "%1") as one argument, now that nothing in them needs quoting. winebrowser decodes the escapes of
        # unreserved characters (%41 is A), which RFC 3986 counts as the same address.
        cases += [(row["address"], row["launched"] and
                   ("xdg-email " if row["launched"].startswith("mailto:") else "xdg-open ") +
                   re.sub("%([46][1-9A-F]|[57][0-9A]|3[0-9]|2D|2E|5F|7E)",
                          lambda escape: bytes.fromhex(escape[1]).decode(), row["launched"]))
                  for row in self.hostile()]
        env, record = desktop_handlers("opener")
        ran = hand_to_opener(self.PROBE, [address for address, _ in cases], env=env)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        expected = sorted(f"{launch.split()[0]} 1 {launch.split()[1]}" for _, launch in cases if launch)
        self.assertEqual(launches(record), expected)

    def test_handler_with_a_command_line(self):
        """The hostile addresses against a handler registered as a mail program is, with a switch before the
        address in quotes: each reaches it as one argument after the switch, and nothing else does."""
        folder = os.path.join(STATE, "recorder")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.RECORDER, os.path.join(folder, "recorder.exe"))
        record = os.path.join(folder, "launches.txt")
        command = '"Z:%s" /m "%%1"' % os.path.join(folder, "recorder.exe").replace("/", "\\")
        keys = [r"HKLM\Software\Classes\%s\shell\open\command" % scheme for scheme in ("http", "https", "mailto")]
        before = {key: registry_default(key) for key in keys}
        try:
            for key in keys:
                set_registry_default(key, command)
            rows = self.hostile()
            ran = hand_to_opener(self.PROBE, [row["address"] for row in rows])
            self.assertEqual(ran.returncode, 0, ran.stderr)
            expected = sorted(f"2\t/m\t{row['launched']}" for row in rows if row["launched"])
            self.assertEqual(launches(record), expected)
        finally:
            for key, value in before.items():
                set_registry_default(key, value)


def registry_default(key):
    """The default value of a registry key, as `wine reg query` prints it."""
    ran = subprocess.run(["wine", "reg", "query", key, "/ve"], env=environment(), capture_output=True, text=True,
                         check=True, timeout=60)
    line = next(line for line in ran.stdout.splitlines() if "REG_SZ" in line)
    return line.split("REG_SZ", 1)[1].strip()


def set_registry_default(key, value):
    subprocess.run(["wine", "reg", "add", key, "/ve", "/t", "REG_SZ", "/d", value, "/f"], env=environment(),
                   check=True, stdout=subprocess.DEVNULL, timeout=60)


GAME = "https://play.kestrova.com"
START = "http://app.localhost/"
# The offline notice for a failed load of the game, which keeps the game's address for Retry.
OFFLINE_GAME = START + "?offline#https%3A%2F%2Fplay.kestrova.com%2F"
CHANNEL = "http://ipc.localhost/"
# A page that the guard keeps in the window (its address names the game) but the access rules give nothing.
STRANGER = "https://sign-in.example/?return=https://play.kestrova.com/"


def call(name, origin, body='{"args":{}}'):
    return {"request": CHANNEL + name, "method": "POST", "origin": origin, "body": body}


def answer(name, status, body, origin):
    fields = {"Content-Type": "application/json", "Cache-Control": "no-store"}
    if origin:
        fields["Access-Control-Allow-Origin"] = origin
    return ("response", CHANNEL + name, status, "OK" if status == 200 else "Error", fields, body)


def start_page(address):
    """What loading a built-in page shows: the hook lets it through and the page is served."""
    return [("starting", address, False, False), ("response", address, 200, "OK", {"Content-Type": "text/html"})]


class Glue(unittest.TestCase):
    """The real program with a WebView2 loader of the test's own (fake_webview2.cpp), whose objects play the
    engine's events against the backend's handlers and log what the program answered."""
    EXE = FAKE_LOADER = ICON_RGBA = None
    maxDiff = None

    # Each step the fake plays, with what the program must answer; the start page comes before them.
    STEPS = [
        # The window: 1280 x 800 logical pixels, at least 800 x 600, the built-in icon; on a move to a monitor
        # of another DPI it takes the rectangle that the system suggests, and the web view fills it again.
        ({"inspect": True}, [("window", "Kestrova", True, True, 96, [1280, 800], [800, 600], True)]),
        ({"dpi_changed": 144, "rect": [10, 20, 1930, 1260]},
         [("bounds", 1912, 1213), ("window", "Kestrova", True, True, 96, [1912, 1213], [800, 600], True)]),
        # The game stays, another site goes to the browser, a redirect is judged again.
        ({"navigate": GAME + "/"}, [("starting", GAME + "/", False, False)]),
        ({"navigate": "https://www.example.com/page"}, [("starting", "https://www.example.com/page", False, True)]),
        ({"navigate": GAME + "/sign-in", "redirects": ["https://checkout.stripe.com/pay/cs_1"]},
         [("starting", GAME + "/sign-in", False, False),
          ("starting", "https://checkout.stripe.com/pay/cs_1", True, True)]),
        # The page's three ways out, and the start page's command, which the game may not call.
        ({"navigate": "kestrova-open-external:https://www.example.net/scheme"},
         [("starting", "kestrova-open-external:https://www.example.net/scheme", False, True)]),
        ({"navigate": GAME + "/__kestrova_action__/open_external?url=https%3A%2F%2Fwww.example.net%2Faction"},
         [("starting", GAME + "/__kestrova_action__/open_external?url=https%3A%2F%2Fwww.example.net%2Faction",
           False, True)]),
        (call("event%3Aemit", GAME,
              '{"args":{"event":"open_external","payload":{"url":"https://www.example.net/event"}}}'),
         [answer("event%3Aemit", 200, "null", GAME)]),
        (call("open_external", "http://app.localhost", '{"args":{"url":"https://www.example.net/command"}}'),
         [answer("open_external", 200, "null", "http://app.localhost")]),
        (call("open_external", GAME, '{"args":{"url":"https://www.example.net/not-from-the-game"}}'),
         [answer("open_external", 400, '"Command open_external not allowed by ACL"', GAME)]),
        # No window opens, and nothing goes to the browser: the page's own script decides about new windows.
        ({"new_window": "https://www.example.org/news"}, [("new-window", "https://www.example.org/news", True, False)]),
        # Page calls: the origin is what the engine attests in the request, never what the body claims.
        (call("app%3Aversion", GAME), [answer("app%3Aversion", 200, '"0.4.0"', GAME)]),
        (call("app%3Aversion", "https://evil.example", '{"href":"https://play.kestrova.com/","args":{}}'),
         [answer("app%3Aversion", 400, '"Command app:version not allowed by ACL"', "https://evil.example")]),
        ({**call("app%3Aversion", None), "method": "GET"},
         [answer("app%3Aversion", 403, '"page calls are POST requests with an Origin"', None)]),
        ({"request": "https://cdn.example/app.js"}, [("unfiltered", "https://cdn.example/app.js")]),
        # Hostile bodies are refused before they are parsed, however they are read from the request.
        (call("app%3Aversion", GAME, '{"args":"' + "x" * (1 << 20) + '"}'),
         [answer("app%3Aversion", 413, '"a page call\'s body is larger than 1 MiB"', GAME)]),
        (call("app%3Aversion", GAME, "[" * 200_000),
         [answer("app%3Aversion", 400, '"a page call\'s body is nested deeper than 128 levels"', GAME)]),
        # Downloads are cancelled before they have a file; a web address goes to the browser.
        ({"download": "https://files.kestrova.com/rules.pdf"},
         [("download", "https://files.kestrova.com/rules.pdf", True, True, None)]),
        ({"download": "data:text/plain,saved"}, [("download", "data:text/plain,saved", True, True, None)]),
        # A failed load of the game shows the offline notice, which keeps the failing address for Retry in its
        # fragment; a cancel, an aborted connection (a navigation that became a download) and a failing
        # built-in page do not.
        ({"navigate": GAME + "/", "error": "OPERATION_CANCELED"}, [("starting", GAME + "/", False, False)]),
        ({"navigate": GAME + "/", "error": "CONNECTION_ABORTED"}, [("starting", GAME + "/", False, False)]),
        ({"navigate": GAME + "/", "error": "DISCONNECTED"},
         [("starting", GAME + "/", False, False), ("navigate", OFFLINE_GAME), *start_page(OFFLINE_GAME)]),
        ({"navigate": GAME + "/", "error": "CERTIFICATE_EXPIRED"},
         [("starting", GAME + "/", False, False), ("navigate", OFFLINE_GAME), *start_page(OFFLINE_GAME)]),
        ({"navigate": START + "?offline", "error": "HOST_NAME_NOT_RESOLVED"},
         [("starting", START + "?offline", False, False)]),
        # A host that only begins like the built-in one is another site, whose failure shows the notice.
        ({"navigate": "http://app.localhost.example/", "error": "HOST_NAME_NOT_RESOLVED"},
         [("starting", "http://app.localhost.example/", False, False),
          ("navigate", START + "?offline#http%3A%2F%2Fapp.localhost.example%2F"),
          *start_page(START + "?offline#http%3A%2F%2Fapp.localhost.example%2F")]),
        # An address that a handler's command line would split hands the browser one argument, encoded.
        (call("event%3Aemit", GAME, json.dumps({"args": {"event": "open_external", "payload": {
            "url": 'https://www.example.net/a b?c="d" & e=^f^ "g"'}}})), [answer("event%3Aemit", 200, "null", GAME)]),
        (call("event%3Aemit", GAME, json.dumps({"args": {"event": "open_external", "payload": {
            "url": 'mailto:a@outside.example" /a "C:\\x & y^z?subject=q&attach=C:\\x'}}})),
         [answer("event%3Aemit", 200, "null", GAME)]),
        # A frame's navigation to a hook scheme, in any letter case, or to the channel ends in the frame and
        # opens nothing; any other stays the frame's.
        ({"frame_navigate": "kestrova-open-external:https%3A%2F%2Fwww.example.net%2Fframe"},
         [("frame-starting", "kestrova-open-external:https%3A%2F%2Fwww.example.net%2Fframe", True)]),
        ({"frame_navigate": "KESTROVA-Open-External:https://www.example.net/frame"},
         [("frame-starting", "KESTROVA-Open-External:https://www.example.net/frame", True)]),
        ({"frame_navigate": CHANNEL + "app%3Aname"}, [("frame-starting", CHANNEL + "app%3Aname", True)]),
        ({"frame_navigate": "https://checkout.stripe.com/c/pay"},
         [("frame-starting", "https://checkout.stripe.com/c/pay", False)]),
        # The engine starts no system handler of an outside scheme and shows no dialog for one: a frame's
        # launch, even where the frame is the game's, and the game's own mail link, which the hook leaves to the
        # web view, as the GTK backend's shows nothing for it (a mail address opens outside by a request).
        ({"frame_navigate": "mailto:a@outside.example?attach=C:\\x", "external": "https://ads.example"},
         [("frame-starting", "mailto:a@outside.example?attach=C:\\x", False),
          ("launching", "mailto:a@outside.example?attach=C:\\x", "https://ads.example", True)]),
        ({"frame_navigate": "mailto:help@kestrova.com", "external": GAME},
         [("frame-starting", "mailto:help@kestrova.com", False),
          ("launching", "mailto:help@kestrova.com", GAME, True)]),
        ({"navigate": "mailto:help@kestrova.com?subject=Hello", "external": GAME},
         [("starting", "mailto:help@kestrova.com?subject=Hello", False, False),
          ("launching", "mailto:help@kestrova.com?subject=Hello", GAME, True)]),
        ({"navigate": "mailto:a@outside.example", "external": GAME},
         [("starting", "mailto:a@outside.example", False, False),
          ("launching", "mailto:a@outside.example", GAME, True)]),
        # The channel is never a document: a top-level navigation to it, or a redirect, is cancelled before the
        # hook (which would send it to the browser), and the game stays (it is the source below).
        ({"navigate": GAME + "/"}, [("starting", GAME + "/", False, False)]),
        ({"navigate": CHANNEL + "app%3Aname"}, [("starting", CHANNEL + "app%3Aname", False, True)]),
        ({"navigate": GAME + "/next", "redirects": [CHANNEL + "app%3Aname"]},
         [("starting", GAME + "/next", False, False), ("starting", CHANNEL + "app%3Aname", True, True)]),
        # Fullscreen: the game takes the window, and gives it back as it was.
        ({"fullscreen": True}, [("bounds", 2560, 1600), ("fullscreen", GAME + "/", True, True)]),
        ({"fullscreen": False}, [("bounds", 1912, 1213), ("fullscreen", GAME + "/", False, False)]),
        ({"inspect": True}, [("window", "Kestrova", True, True, 96, [1912, 1213], [800, 600], True)]),
        # A stranger that the guard keeps in the window gets no operations, so neither the window: its element
        # leaves fullscreen at once.
        ({"navigate": STRANGER}, [("starting", STRANGER, False, False)]),
        ({"fullscreen": True},
         [("execute-script", "document.fullscreenElement && document.exitFullscreen()"),
          ("fullscreen", STRANGER, True, False)]),
        ({"navigate": "ms-settings:privacy", "external": "https://sign-in.example"},
         [("starting", "ms-settings:privacy", False, False),
          ("launching", "ms-settings:privacy", "https://sign-in.example", True)]),
        ({"close": True}, [("close",)]),
    ]
    # Calls in flight together, from the game and from a stranger: each is answered once, with its own answer.
    BURST = [call("app%3Aversion", GAME) if i % 3 else call("app%3Aname", "https://evil.example") for i in range(30)]
    BURST_ANSWERS = sorted([answer("app%3Aversion", 200, '"0.4.0"', GAME)] * 20 + [
        answer("app%3Aname", 400, '"Command app:name not allowed by ACL"', "https://evil.example")] * 10)

    OPENED = ["xdg-open 1 https://www.example.com/page", "xdg-open 1 https://www.example.net/scheme",
              "xdg-open 1 https://www.example.net/action", "xdg-open 1 https://www.example.net/event",
              "xdg-open 1 https://www.example.net/command", "xdg-open 1 https://checkout.stripe.com/pay/cs_1",
              "xdg-open 1 https://files.kestrova.com/rules.pdf",
              "xdg-open 1 https://www.example.net/a%20b?c=%22d%22%20&%20e=%5Ef%5E%20%22g%22",
              "xdg-email 1 mailto:a@outside.example%22%20/a%20%22C:%5Cx%20&%20y%5Ez?subject=q"]

    def summary(self, event):
        kind = event["event"]
        if kind == "navigation-starting":
            return ("starting", event["uri"], event["redirected"], event["cancel"])
        if kind == "response" and event["uri"].startswith(START):
            # A built-in page: its type without parameters, and every other field (a policy would be one).
            fields = dict(event["headers"])
            fields["Content-Type"] = fields.get("Content-Type", "").split(";")[0]
            return ("response", event["uri"], event["status"], event["reason"], fields)
        if kind == "response":
            return ("response", event["uri"], event["status"], event["reason"], event["headers"], event["body"])
        if kind == "new-window":
            return ("new-window", event["uri"], event["handled"], event["new_window"])
        if kind == "download":
            return ("download", event["uri"], event["cancel"], event["handled"], event["result_file_path"])
        if kind in ("navigate", "unfiltered"):
            return (kind, event["uri"])
        if kind == "frame-navigation-starting":
            return ("frame-starting", event["uri"], event["cancel"])
        if kind == "fullscreen":
            return (kind, event["source"], event["element"], event["window"])
        if kind == "launching-external":
            return ("launching", event["uri"], event["origin"], event["cancel"])
        if kind == "execute-script" and "exitFullscreen" in event["script"]:
            return (kind, event["script"])  # the one script whose text the cases look at
        if kind == "bounds":
            return (kind, event["width"], event["height"])
        if kind == "window":
            return self.window(event)
        if kind == "process-failed":
            return (kind, event["kind"])
        if kind == "key":
            return (kind, event["key"], event["handled"])
        if kind == "create-environment":
            return (kind, event["user_data_folder"])
        return (kind,)

    def setup(self, event):
        """A step of a web view's set-up: what it reports of the filters and scripts."""
        kind = event["event"]
        if kind == "filter":
            return (kind, event["uri"], event["context"], event.get("source_kinds"))
        if kind == "add-script":
            script = event["script"]
            return (kind, "bridge" if "__kestrova_action__" in script else
                    "channel" if CHANNEL in script else script[:80])
        return self.summary(event)

    @staticmethod
    def state_file():
        """Where the program keeps its window's state in the prefix's user folder."""
        users = [u for u in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*")) if os.path.basename(u) != "Public"]
        return os.path.join(users[0], "AppData", "Local", "com.kestrova.kestrova", "window-main.json")

    def play(self, steps, fail=None, dpi=96, environment_ms=None, keep_state=False):
        """Runs the program once with the fake loader: its result, the fake's log and the record of launches.
        Each run starts as a first start unless `keep_state`: the window's state of the run before is dropped."""
        if not keep_state and os.path.exists(self.state_file()):
            os.remove(self.state_file())
        folder = os.path.join(STATE, "glue")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.EXE, folder)
        shutil.copy(self.FAKE_LOADER, os.path.join(folder, "WebView2Loader.dll"))
        scenario, log = os.path.join(folder, "scenario.json"), os.path.join(folder, "log.jsonl")
        with open(scenario, "w") as f:
            json.dump(steps, f)
        env, record = desktop_handlers("glue")
        env.update(FAKE_WEBVIEW2_SCENARIO="Z:" + scenario, FAKE_WEBVIEW2_LOG="Z:" + log)
        if fail:
            env["FAKE_WEBVIEW2_FAIL"] = fail
        if environment_ms:
            env["FAKE_WEBVIEW2_ENVIRONMENT_MS"] = str(environment_ms)
        # The prefix's DPI is 96 but for the runs that set another, which set it back after.
        if dpi != 96:
            set_dpi(dpi)
        try:
            # Started in its own folder, as from the desktop: the folder the tests run in holds the stand-in
            # icu.dll, which the system's search for a library would find there.
            ran = wine(os.path.join(folder, "kestrova.exe"), env=env, cwd=folder)
        finally:
            if dpi != 96:
                set_dpi(96)
        with open(log) as f:
            events = [json.loads(line) for line in f]
        # The program's launches through the shell, which the fake watches: none from inside a handler of one
        # of its events, where the shell's own message loop would run the program's handlers again.
        self.launched = [event for event in events if event["event"] == "launch"]
        self.assertEqual([event["uri"] for event in self.launched if event["inside_event"]], [],
                         "launched while an engine event was being raised")
        return ran, [event for event in events if event["event"] != "launch"], record

    def window(self, event):
        """A window's facts: its client area and the least client area it may be given, in physical pixels."""
        frame = [outer - client for outer, client in zip(event["outer"], event["client"])]
        with open(self.ICON_RGBA, "rb") as f:
            icon = {"width": 32, "height": 32, "rgba": f.read().hex()}
        # The icon: the 32 x 32 art at 96 DPI (True), else the size of the art it is drawn from.
        drawn = event["icon"] == icon or (event["icon"] and [event["icon"]["width"], event["icon"]["height"]])
        return ("window", event["title"], event["normal_frame"], event["visible"], event["dpi"], event["client"],
                [least - edge for least, edge in zip(event["min_track"], frame)], drawn)

    def test_start_failures_after_the_loader(self):
        prefix = "error while running kestrova application: "
        cases = [
            ("environment", prefix + "CreateCoreWebView2EnvironmentWithOptions failed: HRESULT 0x80004005"),
            ("controller", prefix + "CreateCoreWebView2Controller failed: HRESULT 0x80004005"),
            ("script", prefix + "AddScriptToExecuteOnDocumentCreated failed: HRESULT 0x80004005"),
            ("old-runtime", prefix + "the WebView2 runtime is too old: it has no ICoreWebView2_4 (downloads cannot "
                                     "be refused)"),
            ("runtime-without-22", prefix + "the WebView2 runtime is too old: it has no ICoreWebView2_22 (frames' "
                                            "page calls could leave the web view)"),
        ]
        for fail, message in cases:
            with self.subTest(fail):
                ran, events, _ = self.play([], fail=fail)
                self.assertEqual(ran.returncode, 101, ran.stderr)
                lines = ran.stderr.splitlines()
                self.assertEqual(len(lines), 1, ran.stderr)
                self.assertTrue(lines[0].startswith(message), ran.stderr)
                self.assertNotIn("navigate", [event["event"] for event in events], "no page loads")

    def test_closing_with_calls_in_flight(self):
        ran, events, _ = self.play([{"burst": self.BURST * 10, "wait": False}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""), "the program exits 0")
        kinds = [event["event"] for event in events]
        self.assertEqual(kinds[-1], "close")
        self.assertNotIn("completed-twice", kinds)
        self.assertNotIn("completed-before-response", kinds)
        self.assertNotIn("unexpected", kinds)
        # Calls still in flight when the window went are not answered; none is answered twice or wrongly.
        answered = collections.Counter(json.dumps(self.summary(event), sort_keys=True) for event in events
                                       if event["event"] == "response" and event["uri"].startswith(CHANNEL))
        calls = collections.Counter(json.dumps(answer, sort_keys=True) for answer in self.BURST_ANSWERS * 10)
        self.assertEqual(answered - calls, collections.Counter())

    def test_window_shows_while_the_engine_starts(self):
        # A runtime's browser process takes a while to start: the window is built and shown meanwhile, and gets
        # its web view when the engine comes.
        ran, events, _ = self.play([{"inspect": True}, {"close": True}], environment_ms=1500)
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        ready = [event["shown_windows"] for event in events if event["event"] == "environment-ready"]
        self.assertEqual(ready, [1], "the window showed before the engine came")
        facts = [self.window(event) for event in events if event["event"] == "window"]
        self.assertEqual(facts, [("window", "Kestrova", True, True, 96, [1280, 800], [800, 600], True)])
        self.assertIn(("navigate", START), [self.summary(event) for event in events])

    def test_state_is_kept_across_a_restart(self):
        path = self.state_file()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # What an earlier run left is read, and replaced whole by what this one leaves.
        with open(path, "w") as f:
            f.write('{"width": 900, "height": 650, "maximized": false, "zoom": 1}')

        def run(steps):
            ran, events, _ = self.play(steps + [{"close": True}], keep_state=True)
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            return ([event for event in events if event["event"] == "window"],
                    [event["factor"] for event in events if event["event"] == "zoom"])

        facts, zooms = run([{"inspect": True}, {"move": [120, 90, 1100, 760]}, {"zoom": 1.25}, {"inspect": True}])
        self.assertEqual((facts[0]["client"], zooms), ([900, 650], []))
        moved = facts[1]
        self.assertEqual(moved["position"], [120, 90])
        facts, zooms = run([{"inspect": True}])
        self.assertEqual((facts[0]["client"], facts[0]["position"], facts[0]["maximized"], zooms),
                         (moved["client"], [120, 90], False, [1.25]), "size, place and zoom are kept")
        # Maximised, it starts maximised, and its size before comes back when the player restores it.
        run([{"maximize": True}])
        facts, _ = run([{"inspect": True}, {"maximize": False}, {"inspect": True}])
        self.assertTrue(facts[0]["maximized"])
        self.assertEqual((facts[1]["maximized"], facts[1]["client"]), (False, moved["client"]))
        # Minimised from maximised, it comes back maximised.
        run([{"maximize": True}, {"minimize": True}])
        facts, _ = run([{"inspect": True}])
        self.assertTrue(facts[0]["maximized"])
        # A file that is no state, or one that would put the window off every screen or beyond its size.
        cases = [("garbage", "\x00{{{", [1280, 800], None),
                 ("hostile values", '{"width": -1, "height": 1e300, "maximized": "yes", "zoom": 1000}', [1280, 800], None),
                 ("a place off every screen", '{"width": 1000, "height": 700, "maximized": false, "zoom": 1, '
                                              '"x": 90000, "y": 90000}', [1000, 700], False),
                 ("larger than the screen", '{"width": 9000, "height": 9000, "maximized": false, "zoom": 1}', None, True)]
        for what, text, client, fits in cases:
            with self.subTest(what):
                with open(path, "w") as f:
                    f.write(text)
                facts, zooms = run([{"inspect": True}])
                self.assertEqual(zooms, [])
                if client:
                    self.assertEqual(facts[0]["client"], client)
                if fits is not None:
                    x, y = facts[0]["position"]
                    width, height = facts[0]["outer"]
                    self.assertTrue(0 <= x and 0 <= y and x + width <= 2560 and y + height <= 1600, facts[0])

    def test_logical_size_at_150_percent(self):
        ran, events, _ = self.play([{"inspect": True}, {"close": True}], dpi=144)
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        facts = [self.window(event) for event in events if event["event"] == "window"]
        # The icon at 150 % is the icon file's 48 x 48 art, not the 32 x 32 one scaled.
        self.assertEqual(facts, [("window", "Kestrova", True, True, 144, [1920, 1200], [1200, 900], [48, 48])])

    def test_glue(self):
        ran, events, record = self.play([{"burst": self.BURST}] + [step for step, _ in self.STEPS])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""), "the window closes and the program exits 0")

        # Set-up, in order: the data folder, the view filling the client area, the filters of the built-in
        # origin and the channel for every kind of request source, the program's script before the framework's,
        # all before the start page loads.
        start = events[0]
        self.assertEqual(start["event"], "create-environment")
        self.assertTrue(start["user_data_folder"].endswith(r"\AppData\Local\com.kestrova.kestrova"), start)
        self.assertEqual(start["browser_folder"], None)
        everything = 0xFFFFFFFF  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
        setup = [("bounds", 1280, 800),
                 ("filter", START + "*", 0, everything), ("filter", CHANNEL + "*", 0, everything),
                 ("add-script", "bridge"), ("add-script", "channel"), ("navigate", START)]
        self.assertEqual([self.setup(event) for event in events[1:len(setup) + 1]], setup)

        rest = [self.summary(event) for event in events[len(setup) + 1:]]
        self.assertEqual(rest[:2], start_page(START))
        burst = rest[2:2 + len(self.BURST)]
        self.assertEqual(sorted(burst), self.BURST_ANSWERS)
        expected = [answer for _, answers in self.STEPS for answer in answers]
        self.assertEqual(rest[2 + len(self.BURST):], expected)
        page = events[len(setup) + 2]
        self.assertIn('const GAME_URL = "https://play.kestrova.com/"', page["body"], "the start page is served")
        self.assertEqual(launches(record), sorted(self.OPENED))
        self.assertEqual(len(self.launched), len(self.OPENED), "the fake sees every launch")
        # No call is answered after its deferral completed, twice, or with a method the fake does not know.
        kinds = [event["event"] for event in events]
        for wrong in ("completed-before-response", "completed-twice", "unexpected"):
            self.assertNotIn(wrong, kinds)


    # The web view's set-up, the same for every web view of the window: it fills the client area, has the
    # filters of the built-in origin and the channel and the two scripts, and then loads `address`.
    def webview_setup(self, address):
        everything = 0xFFFFFFFF  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
        return [("bounds", 1280, 800), ("filter", START + "*", 0, everything), ("filter", CHANNEL + "*", 0, everything),
                ("add-script", "bridge"), ("add-script", "channel"), ("navigate", address)]

    # The game's top document listens for an event, and the event is emitted: delivered while the document
    # that listened is there, and never after its process has ended.
    LISTEN = call("event%3Alisten", GAME, '{"top":true,"args":{"event":"ping","handler":7}}')
    PING = call("event%3Aemit", GAME, '{"top":true,"args":{"event":"ping","payload":1}}')
    LISTENING = answer("event%3Alisten", 200, "1", GAME)
    PINGED = answer("event%3Aemit", 200, "null", GAME)

    def test_renderer_process_ends(self):
        ran, events, _ = self.play([
            {"navigate": GAME + "/"}, self.LISTEN, self.PING,
            {"process_failed": "RENDER_PROCESS_EXITED"}, self.PING,
            # A few reports of an unresponsive process within its grace: the game goes on (test_unresponsive_grace).
            {"process_failed": "RENDER_PROCESS_UNRESPONSIVE", "times": 3},
            # The top document goes on: a frame's own process, and those that the engine makes again itself.
            {"process_failed": "FRAME_RENDER_PROCESS_EXITED"}, {"process_failed": "GPU_PROCESS_EXITED"},
            {"process_failed": "UTILITY_PROCESS_EXITED"}, {"process_failed": "RENDER_PROCESS_EXITED"},
            # The third end within a minute: the offline notice, with Retry, instead of a loop.
            {"process_failed": "RENDER_PROCESS_EXITED"},
            call("app%3Aversion", GAME), {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        setup = self.webview_setup(START)
        self.assertEqual([self.setup(event) for event in events[1:len(setup) + 1]], setup)
        self.assertEqual([self.summary(event) for event in events[len(setup) + 1:]], [
            *start_page(START), ("starting", GAME + "/", False, False), self.LISTENING, ("execute-script",),
            self.PINGED,
            ("process-failed", "RENDER_PROCESS_EXITED"), ("navigate", START), *start_page(START), self.PINGED,
            ("process-failed", "RENDER_PROCESS_UNRESPONSIVE"),
            ("process-failed", "FRAME_RENDER_PROCESS_EXITED"), ("process-failed", "GPU_PROCESS_EXITED"),
            ("process-failed", "UTILITY_PROCESS_EXITED"),
            ("process-failed", "RENDER_PROCESS_EXITED"), ("navigate", START), *start_page(START),
            ("process-failed", "RENDER_PROCESS_EXITED"), ("navigate", START + "?offline"),
            *start_page(START + "?offline"),
            answer("app%3Aversion", 200, '"0.4.0"', GAME), ("close",)])

    def test_unresponsive_grace(self):
        # The engine repeats its report every few seconds while the renderer does not answer: the window
        # waits out the grace (hang_grace::grace, 15 s) and loads its start page at the first report after it,
        # once; a report after the new document has committed is a new hang's first.
        ran, events, _ = self.play([
            {"navigate": GAME + "/"},
            {"process_failed": "RENDER_PROCESS_UNRESPONSIVE", "times": 8, "every_ms": 2500}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        seen = [event for event in events if event["event"] in ("process-failed", "navigate")]
        seen = seen[[event["event"] for event in seen].index("process-failed"):]  # after the start page's
        self.assertEqual([event["event"] for event in seen], ["process-failed"] * 7 + ["navigate"] + ["process-failed"])
        self.assertEqual(seen[7]["uri"], START)
        self.assertGreaterEqual(seen[7]["ms"] - seen[0]["ms"], 15_000)

    def test_script_dialogs(self):
        # The engine's own dialogs are off; the core decides on the asking frame's address, and what shows is the
        # platform's dialog, titled with the caller's origin.
        dialog = lambda kind, uri=None, **more: {"script_dialog": kind, **({"uri": uri} if uri else {}), **more}
        ran, events, _ = self.play([
            {"navigate": GAME + "/"},
            # A stranger's frame, and the frame that its script made (the engine names it about:blank), where
            # WebView2 runs no document-start script: refused; a question about leaving lets the player leave.
            dialog("prompt", "about:blank", message="Password:"),
            dialog("alert", "https://ads.example/frame", message="You won!"),
            dialog("beforeunload", "https://ads.example/frame"),
            # The game's: shown and answered as the player answered.
            dialog("alert", GAME + "/", message="Hello"),
            dialog("confirm", GAME + "/table", message="Sure?", answer="cancel"),
            dialog("prompt", GAME + "/", message="Name:", default="Player", text="Ada"),
            # A loop: past the limit (dialog_limit::max_dialogs_per_document, 3) nothing shows until another
            # document commits.
            dialog("alert", GAME + "/", message="again"), dialog("beforeunload", GAME + "/"),
            {"navigate": GAME + "/next"}, dialog("alert", GAME + "/next", message="Welcome back"),
            {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        got = [(e["kind"], e["uri"], e.get("shown"), e.get("title"), e.get("text"), e.get("accepted"),
                e.get("result_text")) for e in events if e["event"] == "script-dialog"]
        self.assertEqual(got, [
            ("prompt", "about:blank", False, None, None, False, ""),
            ("alert", "https://ads.example/frame", False, None, None, False, ""),
            ("beforeunload", "https://ads.example/frame", False, None, None, True, ""),
            ("alert", GAME + "/", True, GAME, "Hello", False, ""),
            ("confirm", GAME + "/table", True, GAME, "Sure?", False, ""),
            ("prompt", GAME + "/", True, GAME, "Name:", True, "Ada"),
            ("alert", GAME + "/", False, None, None, False, ""),
            ("beforeunload", GAME + "/", False, None, None, True, ""),
            ("alert", GAME + "/next", True, GAME, "Welcome back", False, ""),
        ])
    def test_a_load_that_never_answers(self):
        # The game commits in time: no notice, however long it then shows. A link of the game whose server
        # never answers: at 10 s the offline notice, which keeps the link's address for Retry. The start
        # page's own move to the game that never answers starts over from the start page instead.
        level = GAME + "/level/2"
        ran, events, _ = self.play([
            {"navigate": GAME + "/"}, {"wait_ms": 11_000}, {"navigate": level, "pending": True},
            {"wait_ms": 11_000}, {"navigate": START}, {"navigate": GAME + "/", "pending": True},
            {"wait_ms": 11_000}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        setup = self.webview_setup(START)
        notice = START + "?offline#https%3A%2F%2Fplay.kestrova.com%2Flevel%2F2"
        self.assertEqual([self.summary(event) for event in events[len(setup) + 1:]], [
            *start_page(START), ("starting", GAME + "/", False, False), ("starting", level, False, False),
            ("navigate", notice), *start_page(notice), *start_page(START), ("starting", GAME + "/", False, False),
            ("navigate", START + "?offline"), *start_page(START + "?offline"), ("close",)])

    def test_browser_process_ends(self):
        # The new web view keeps every rule of the old: no window opens, and a download is cancelled before it
        # has a file, its address going to the browser.
        steps = [{"navigate": GAME + "/"}, self.LISTEN, {"process_failed": "BROWSER_PROCESS_EXITED"},
                 call("app%3Aversion", GAME), self.PING, {"new_window": "https://www.example.org/news"},
                 {"download": "https://files.kestrova.com/rules.pdf"}, {"close": True}]
        ran, events, record = self.play(steps)
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        setup = self.webview_setup(START)
        got = [self.setup(event) for event in events]
        data = events[0]["user_data_folder"]
        # The dead web view is closed; a new environment on the same data folder gives the window a new web view
        # with the same filters and scripts, which loads the start page; page calls are answered again there,
        # and what the old document registered is gone.
        self.assertEqual(got, [
            ("create-environment", data), *setup, *start_page(START), ("starting", GAME + "/", False, False),
            self.LISTENING, ("process-failed", "BROWSER_PROCESS_EXITED"), ("close",),
            ("create-environment", data), *setup, *start_page(START),
            answer("app%3Aversion", 200, '"0.4.0"', GAME), self.PINGED,
            ("new-window", "https://www.example.org/news", True, False),
            ("download", "https://files.kestrova.com/rules.pdf", True, True, None), ("close",)])
        self.assertEqual(launches(record), ["xdg-open 1 https://files.kestrova.com/rules.pdf"])

        # A new environment that cannot be made ends the program as a failed start does.
        ran, events, _ = self.play(steps, fail="renewed-environment")
        self.assertEqual(ran.returncode, 101, ran.stderr)
        lines = ran.stderr.splitlines()
        self.assertEqual(len(lines), 1, ran.stderr)
        self.assertTrue(lines[0].startswith("error while running kestrova application: "
                                            "CreateCoreWebView2EnvironmentWithOptions failed: HRESULT 0x80004005"),
                        ran.stderr)
        self.assertEqual([event["event"] for event in events].count("create-environment"), 2)

    def test_full_screen_keys(self):
        f11, escape, f5 = 0x7A, 0x1B, 0x74
        ran, events, _ = self.play([
            {"dpi_changed": 96, "rect": [100, 50, 1388, 877]},
            {"key": f11}, {"inspect": True}, {"key": f11, "repeat": True},
            {"key": escape}, {"inspect": True}, {"key": escape}, {"key": f5},
            {"key": f11}, {"key": f11}, {"inspect": True}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        seen = [(event["event"], event["normal_frame"], event["client"], event["position"])
                if event["event"] == "window" else self.summary(event)
                for event in events if event["event"] in ("key", "window", "bounds")]
        placed = ("window", True, [1280, 800], [100, 50])
        self.assertEqual(seen, [
            ("bounds", 1280, 800), placed,
            # F11: no frame, the whole monitor, the web view filling it; held down, it acts once.
            ("bounds", 2560, 1600), ("key", f11, True), ("window", False, [2560, 1600], [0, 0]), ("key", f11, True),
            # Escape leaves full screen for the frame and place the window had; otherwise it is the page's, as F5
            # is WebView2's own.
            ("bounds", 1280, 800), ("key", escape, True), placed, ("key", escape, False), ("key", f5, False),
            ("bounds", 2560, 1600), ("key", f11, True), ("bounds", 1280, 800), ("key", f11, True), placed])

    def test_a_document_gives_back_only_what_it_took(self):
        # The player made the window full screen (F11): the game's element entering fullscreen and leaving it
        # again leaves the window so.
        ran, events, _ = self.play([{"navigate": GAME + "/"}, {"key": 0x7A}, {"fullscreen": True},
                                    {"fullscreen": False}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        self.assertEqual([self.summary(event) for event in events if event["event"] == "fullscreen"],
                         [("fullscreen", GAME + "/", True, True), ("fullscreen", GAME + "/", False, True)])

    def test_the_players_keys_end_the_page_full_screen(self):
        # One full-screen state. Escape during the game's full screen asks the page to leave it and gives the
        # window its frame back; the page's report of leaving then changes nothing. F11 does the same, and a
        # second F11 is the player's own full screen, which the page's late leaving keeps.
        f11, escape = 0x7A, 0x1B
        ran, events, _ = self.play([
            {"navigate": GAME + "/"}, {"fullscreen": True}, {"key": escape}, {"fullscreen": False},
            {"fullscreen": True}, {"key": f11}, {"key": f11}, {"fullscreen": False}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        leave = ("execute-script", "document.fullscreenElement && document.exitFullscreen()")
        self.assertEqual([self.summary(event) for event in events if event["event"] in ("fullscreen", "key") or
                          event["event"] == "execute-script" and "exitFullscreen" in event["script"]], [
            ("fullscreen", GAME + "/", True, True), leave, ("key", escape, True), ("fullscreen", GAME + "/", False, False),
            ("fullscreen", GAME + "/", True, True), leave, ("key", f11, True), ("key", f11, True),
            ("fullscreen", GAME + "/", False, True)])

    def test_a_menu_key_comes_first(self):
        # The start page shows a menu bar whose item has F11: the key is the menu's, and the window stays as it is.
        def menu_call(name, args):
            return call(name, START.rstrip("/"), json.dumps({"top": True, "args": args}))
        ran, events, _ = self.play([
            menu_call("menu%3Anew", {"kind": "item", "id": "full", "text": "Full", "accelerator": "F11"}),
            menu_call("menu%3Anew", {"kind": "submenu", "text": "View", "items": [1]}),
            menu_call("menu%3Anew", {"items": [2]}), menu_call("menu%3Aset_as_window_menu", {"rid": 3}),
            {"key": 0x7A}, {"inspect": True}, {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        seen = [(event["event"], event["normal_frame"], event["client"]) if event["event"] == "window"
                else self.summary(event) for event in events if event["event"] in ("key", "window", "bounds")]
        self.assertEqual(seen, [("bounds", 1280, 800), ("bounds", 1280, 781), ("key", 0x7A, True),
                                ("window", True, [1280, 781])])

    def test_preflights(self):
        # A page that sends its call with another type than plain text asks first: an origin that the rules
        # know is told it may, any other is refused as what is no call is.
        def preflight(origin):
            return {**call("app%3Aversion", origin), "method": "OPTIONS", "body": ""}
        ran, events, _ = self.play([preflight(GAME), preflight("https://evil.example"), preflight(None),
                                    {"close": True}])
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        self.assertEqual([self.summary(event) for event in events if event["event"] == "response"][1:], [
            ("response", CHANNEL + "app%3Aversion", 204, "No Content",
             {"Cache-Control": "no-store", "Access-Control-Allow-Origin": GAME,
              "Access-Control-Allow-Methods": "POST", "Access-Control-Allow-Headers": "Content-Type"}, ""),
            answer("app%3Aversion", 403, '"page calls are POST requests with an Origin"', "https://evil.example"),
            answer("app%3Aversion", 403, '"page calls are POST requests with an Origin"', None)])

    def test_without_icu(self):
        # Windows before 1903 (and wine) has no icu.dll. ASCII hosts and patterns never need it: the program
        # starts, judges the game's pages and answers its calls. A host that does need it ends the program as
        # a failed start does, naming the library, never with the loader's unhandled exception.
        icu = os.path.join(PREFIX, "drive_c", "windows", "system32", "icu.dll")
        aside = os.path.join(STATE, "icu.dll.aside")
        os.replace(icu, aside)
        try:
            ran, events, _ = self.play([{"navigate": GAME + "/"}, call("app%3Aversion", GAME), {"close": True}])
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            setup = self.webview_setup(START)
            self.assertEqual([self.setup(event) for event in events[1:len(setup) + 1]], setup)
            self.assertEqual([self.summary(event) for event in events[len(setup) + 1:]], [
                *start_page(START), ("starting", GAME + "/", False, False),
                answer("app%3Aversion", 200, '"0.4.0"', GAME), ("close",)])
            # The address that a page reports for itself is read as the call is: its host needs ICU.
            ran, events, _ = self.play([call("app%3Aversion", GAME, json.dumps({
                "href": "https://b\u00fccher.example/", "args": {}})), {"close": True}])
            self.assertEqual((ran.returncode, ran.stderr),
                             (101, "error while running kestrova application: LoadLibrary(icu.dll) failed: "
                                   "error 126\n"))
            self.assertNotIn(CHANNEL + "app%3Aversion", [event.get("uri") for event in events])
        finally:
            os.replace(aside, icu)

    def test_session_end(self):
        # The session's end and a console's Ctrl+C close the window as the player does, and the program exits 0.
        cases = [({"end_session": True}, ["query-end-session", "close", "end-session"]),
                 ({"console_event": True}, ["console-event", "close"])]
        for step, expected in cases:
            with self.subTest(next(iter(step))):
                ran, events, _ = self.play([step])
                self.assertEqual((ran.returncode, ran.stderr), (0, ""))
                kinds = [event["event"] for event in events]
                self.assertEqual(kinds[kinds.index(expected[0]):], expected)
                self.assertTrue(all(event.get("agreed", True) and event.get("sent", True) for event in events))


if __name__ == "__main__":
    command = sys.argv[2]
    if command == "setup":
        setup(sys.argv[3], sys.argv[4])
    elif command == "cleanup":
        cleanup()
    else:
        adopt_orphans()
        suite = unittest.TestSuite()
        if command == "start":
            StartFailures.EXE, StartFailures.LOADER_X64, StartFailures.LOADER_X86 = sys.argv[3:6]
            suite.addTest(unittest.defaultTestLoader.loadTestsFromTestCase(StartFailures))
        elif command == "probe":
            ran = wine(*sys.argv[3:])
            sys.stdout.write(ran.stdout)
            sys.stderr.write(ran.stderr)
            sys.exit(ran.returncode)
        elif command == "open":
            Opener.PROBE, Opener.RECORDER, Opener.ADDRESSES = sys.argv[3:6]
            suite.addTest(unittest.defaultTestLoader.loadTestsFromTestCase(Opener))
        elif command == "glue":
            Glue.EXE, Glue.FAKE_LOADER, Glue.ICON_RGBA = sys.argv[3:6]
            suite.addTest(unittest.defaultTestLoader.loadTestsFromTestCase(Glue))
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
