"""The Windows program under wine 8, in one fresh prefix for all cases, under a virtual X server.

usage: wine_test.py STATE_DIR setup ICU_DLL      a fresh prefix, wineboot, no crash dialog, icu.dll
       wine_test.py STATE_DIR cleanup            stops the prefix's wineserver and the X server
       wine_test.py STATE_DIR start EXE LOADER_X64 LOADER_X86
                                                 start failures: exit status 101 and the message on stderr
       wine_test.py STATE_DIR open PROBE         the opener's launches, recorded by a fake xdg-open
       wine_test.py STATE_DIR probe EXE ARGS...  a self-checking test program; its exit status is the result

No WebView2 runtime can be had here: without one, CreateCoreWebView2EnvironmentWithOptions fails at once,
which is the one start failure after the loader that can be shown.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

STATE = os.path.abspath(sys.argv[1])
PREFIX = os.path.join(STATE, "prefix")


def environment(**extra):
    with open(os.path.join(STATE, "display.json")) as f:
        display = json.load(f)["display"]
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               WINEARCH="win64", DISPLAY=display)
    env.update(extra)
    return env


def setup(icu_dll):
    cleanup()
    shutil.rmtree(STATE, ignore_errors=True)
    os.makedirs(PREFIX)
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
                            pass_fds=[write], start_new_session=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = os.read(read, 16).decode().strip()
    with open(os.path.join(STATE, "display.json"), "w") as f:
        json.dump({"display": ":" + number, "xvfb": xvfb.pid}, f)
    env = environment()
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
    # A crash must end the process, not wait for a dialog nobody answers.
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                    "/d", "0", "/f"], env=env, check=True, stdout=subprocess.DEVNULL, timeout=60)
    # winebrowser tries a list of programs; the desktop's own handlers, and nothing before them.
    for key, value in (("Browsers", "xdg-open"), ("Mailers", "xdg-email")):
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", key, "/t", "REG_SZ", "/d",
                        value, "/f"], env=env, check=True, stdout=subprocess.DEVNULL, timeout=60)
    # Windows 10 1903 and later carry icu.dll in System32; wine 8 has none, and the URL library needs it.
    shutil.copy(icu_dll, os.path.join(PREFIX, "drive_c", "windows", "system32", "icu.dll"))
    # One server for all cases, so that no case pays for its start.
    subprocess.Popen(["wineserver", "-p"], env=env, start_new_session=True)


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


def wine(*args, env=None, timeout=60):
    return subprocess.run(["wine", *args], env=env or environment(), capture_output=True, text=True,
                          timeout=timeout)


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


class Opener(unittest.TestCase):
    PROBE = None

    def test_launches(self):
        # What the probe is handed, and what the handler must get as its one argument (None: no launch).
        # Addresses are already serialised where wine's own quoting would change them.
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
        bin_dir = os.path.join(STATE, "fake-bin")
        record = os.path.join(STATE, "launches.txt")
        shutil.rmtree(bin_dir, ignore_errors=True)
        os.makedirs(bin_dir)
        if os.path.exists(record):
            os.remove(record)
        for name in ("xdg-open", "xdg-email"):
            script = os.path.join(bin_dir, name)
            with open(script, "w") as f:
                f.write(f'#!/bin/sh\nprintf "%s %s %s\\n" "{name}" "$#" "$*" >> "{record}"\n')
            os.chmod(script, 0o755)
        env = environment(PATH=bin_dir + os.pathsep + os.environ["PATH"])
        ran = wine(self.PROBE, *[address for address, _ in cases], env=env)
        self.assertEqual(ran.returncode, 0, ran.stderr)

        expected = sorted(f"{launch.split()[0]} 1 {launch.split()[1]}" for _, launch in cases if launch)
        deadline = time.monotonic() + 30
        got = []
        while time.monotonic() < deadline:
            if os.path.exists(record):
                with open(record) as f:
                    got = sorted(f.read().splitlines())
            if len(got) >= len(expected):
                break
            time.sleep(0.2)
        time.sleep(1)  # a launch that should not have happened has time to show up
        with open(record) as f:
            got = sorted(f.read().splitlines())
        self.assertEqual(got, expected)


if __name__ == "__main__":
    command = sys.argv[2]
    if command == "setup":
        setup(sys.argv[3])
    elif command == "cleanup":
        cleanup()
    else:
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
            Opener.PROBE = sys.argv[3]
            suite.addTest(unittest.defaultTestLoader.loadTestsFromTestCase(Opener))
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
