"""The Windows packages: the per-user installer under wine 8, in a prefix of the test's own on a virtual X
server of its own, and the portable zip.

usage: installer_test.py INSTALLER PORTABLE_ZIP EXE LOADER PRODUCT IDENTIFIER VERSION

With /S the installer must put the two files and the uninstaller under the user's programs folder, the Start
menu shortcut and the Apps & features entry in place without asking, also while no WebView2 runtime is
registered (as here), and the uninstaller, also with /S, must take all of it away again. Run by a player, it
must first offer the runtime's page when no runtime is registered, and say nothing when one is: the first
Return then either answers Yes, which opens the page through a recording xdg-open, or starts the installation.
"""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import wine_prefix

INSTALLER, PORTABLE, EXE, LOADER, PRODUCT, IDENTIFIER, VERSION = sys.argv[1:8]
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER
WEBVIEW2_CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
WEBVIEW2_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"

DIR = ENV = XVFB = RECORD = None


def setUpModule():
    global DIR, ENV, XVFB, RECORD
    DIR = tempfile.mkdtemp(prefix="kestrova-installer-")
    XVFB, display = wine_prefix.start_x_server("1024x768x24")
    # The browser: records each address it is asked to open.
    bin_dir = os.path.join(DIR, "bin")
    RECORD = os.path.join(DIR, "opened.txt")
    wine_prefix.recording_handlers(bin_dir, RECORD, names=("xdg-open",))
    ENV = wine_prefix.environment(os.path.join(DIR, "prefix"), display,
                                  PATH=bin_dir + os.pathsep + os.environ["PATH"])
    wine_prefix.boot(ENV, {"Browsers": "xdg-open"})


def tearDownModule():
    subprocess.run(["wineserver", "-k"], env=ENV, timeout=60)
    XVFB.terminate()
    XVFB.wait()
    shutil.rmtree(DIR, ignore_errors=True)


def run_wine(*args, timeout=60):
    ran = subprocess.run(args, env=ENV, capture_output=True, text=True, timeout=timeout)
    # Installers and uninstallers hand over to processes of their own: wait until all of them are done.
    subprocess.run(["wineserver", "-w"], env=ENV, timeout=timeout)
    return ran


def reg(*args):
    return subprocess.run(["wine", "reg", *args], env=ENV, capture_output=True, text=True, timeout=60)


def wait_for(probe, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def user_folder(*parts):
    users = [u for u in glob.glob(os.path.join(ENV["WINEPREFIX"], "drive_c", "users", "*"))
             if os.path.basename(u) != "Public"]
    assert len(users) == 1, users
    return os.path.join(users[0], *parts)


def opened():
    if not os.path.exists(RECORD):
        return []
    with open(RECORD) as f:
        return [line.split(" ", 2)[2] for line in f.read().splitlines()]


class Installer(unittest.TestCase):
    def test_silent_install_and_uninstall(self):
        folder = user_folder("AppData", "Local", "Programs", PRODUCT)
        shortcut = user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                               PRODUCT + ".lnk")
        windows_folder = "C:\\users\\" + os.path.basename(user_folder()) + "\\AppData\\Local\\Programs\\" + PRODUCT

        ran = run_wine("wine", INSTALLER, "/S", timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["WebView2Loader.dll", "kestrova.exe", "uninstall.exe"])
        self.assertTrue(filecmp.cmp(os.path.join(folder, "kestrova.exe"), EXE, shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(folder, "WebView2Loader.dll"), LOADER, shallow=False))
        # The shortcut names the installed program as its target.
        with open(shortcut, "rb") as f:
            self.assertIn((windows_folder + "\\kestrova.exe").encode(), f.read())
        entry = reg("query", UNINSTALL_KEY)
        self.assertEqual(entry.returncode, 0, entry.stderr)
        values = {line.split(None, 2)[0]: line.split(None, 2)[2] for line in entry.stdout.splitlines()
                  if line.startswith("    ")}
        self.assertEqual(values["DisplayName"], PRODUCT)
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["InstallLocation"], windows_folder)
        self.assertEqual(values["QuietUninstallString"], f'"{windows_folder}\\uninstall.exe" /S')
        # No runtime is registered here: a silent install says nothing and opens nothing.
        self.assertEqual(opened(), [])

        ran = run_wine("wine", windows_folder + "\\uninstall.exe", "/S", timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(os.path.exists(shortcut))
        self.assertNotEqual(reg("query", UNINSTALL_KEY).returncode, 0)


class RuntimeCheck(unittest.TestCase):
    def test_first_return(self):
        # Where a runtime is registered, and whether the player is offered its page.
        cases = [
            ("no runtime", None, True),
            ("per user", ("HKCU\\Software\\" + WEBVIEW2_CLIENT, "120.0.2210.91"), False),
            ("per machine", ("HKLM\\SOFTWARE\\WOW6432Node\\" + WEBVIEW2_CLIENT, "120.0.2210.91"), False),
            # The documented value of a runtime that is registered but not installed.
            ("version 0.0.0.0", ("HKCU\\Software\\" + WEBVIEW2_CLIENT, "0.0.0.0"), True),
        ]
        for name, runtime, offered in cases:
            with self.subTest(name):
                if runtime:
                    added = reg("add", runtime[0], "/v", "pv", "/t", "REG_SZ", "/d", runtime[1], "/f", "/reg:64")
                    self.assertEqual(added.returncode, 0, added.stderr)
                before = len(opened())
                installer = subprocess.Popen(["wine", INSTALLER], env=ENV, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                try:
                    window = wait_for(lambda: subprocess.run(
                        ["xdotool", "search", "--onlyvisible", "--name", f"^{PRODUCT} Setup"], env=ENV,
                        capture_output=True, text=True).stdout.split(), "the installer's window", timeout=120)
                    subprocess.run(["xdotool", "windowfocus", window[0], "key", "Return"], env=ENV, check=True)
                    if offered:
                        self.assertEqual(wait_for(lambda: opened()[before:], "the runtime's page"), [WEBVIEW2_PAGE])
                    else:
                        wait_for(lambda: reg("query", UNINSTALL_KEY).returncode == 0, "the installation")
                        self.assertEqual(opened()[before:], [])
                finally:
                    installer.kill()
                    installer.wait(timeout=60)
                    reg("delete", UNINSTALL_KEY, "/f")
                    if runtime:
                        reg("delete", runtime[0], "/f", "/reg:64")


class PortableZip(unittest.TestCase):
    def test_holds_the_two_files(self):
        with zipfile.ZipFile(PORTABLE) as z:
            self.assertEqual(sorted(z.namelist()), ["WebView2Loader.dll", "kestrova.exe"])
            for name, built in (("kestrova.exe", EXE), ("WebView2Loader.dll", LOADER)):
                with open(built, "rb") as f:
                    self.assertEqual(z.read(name), f.read(), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
