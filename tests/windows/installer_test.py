"""The Windows packages: the per-user installer under wine 8, silent, in a prefix of the test's own, and the
portable zip.

usage: installer_test.py INSTALLER PORTABLE_ZIP EXE LOADER PRODUCT IDENTIFIER VERSION

The installer runs with /S (no window, so no display is needed); it must put the two files and the
uninstaller under the user's programs folder, the Start menu shortcut and the Apps & features entry in place
without asking, also while no WebView2 runtime is registered (as here), and the uninstaller, also with /S,
must take all of it away again.
"""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

INSTALLER, PORTABLE, EXE, LOADER, PRODUCT, IDENTIFIER, VERSION = sys.argv[1:8]
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kestrova-installer-")
        cls.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        cls.env.update(WINEPREFIX=os.path.join(cls.dir, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
        cls.run_wine("wineboot", "-i", timeout=120)
        cls.run_wine("wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                     "REG_DWORD", "/d", "0", "/f")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, timeout=60)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def run_wine(cls, *args, timeout=60):
        ran = subprocess.run(args, env=cls.env, capture_output=True, text=True, timeout=timeout)
        # Installers and uninstallers hand over to processes of their own: wait until all of them are done.
        subprocess.run(["wineserver", "-w"], env=cls.env, timeout=timeout)
        return ran

    def user_folder(self, *parts):
        users = [u for u in glob.glob(os.path.join(self.env["WINEPREFIX"], "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        self.assertEqual(len(users), 1, users)
        return os.path.join(users[0], *parts)

    def registered(self):
        return self.run_wine("wine", "reg", "query", UNINSTALL_KEY)

    def test_silent_install_and_uninstall(self):
        folder = self.user_folder("AppData", "Local", "Programs", PRODUCT)
        shortcut = self.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                    PRODUCT + ".lnk")
        windows_folder = "C:\\users\\" + os.path.basename(self.user_folder()) + "\\AppData\\Local\\Programs\\" + PRODUCT

        ran = self.run_wine("wine", INSTALLER, "/S", timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["WebView2Loader.dll", "kestrova.exe", "uninstall.exe"])
        self.assertTrue(filecmp.cmp(os.path.join(folder, "kestrova.exe"), EXE, shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(folder, "WebView2Loader.dll"), LOADER, shallow=False))
        # The shortcut names the installed program as its target.
        with open(shortcut, "rb") as f:
            self.assertIn((windows_folder + "\\kestrova.exe").encode(), f.read())
        entry = self.registered()
        self.assertEqual(entry.returncode, 0, entry.stderr)
        values = {line.split(None, 2)[0]: line.split(None, 2)[2] for line in entry.stdout.splitlines()
                  if line.startswith("    ")}
        self.assertEqual(values["DisplayName"], PRODUCT)
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["InstallLocation"], windows_folder)
        self.assertEqual(values["QuietUninstallString"], f'"{windows_folder}\\uninstall.exe" /S')

        ran = self.run_wine("wine", windows_folder + "\\uninstall.exe", "/S", timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(os.path.exists(shortcut))
        self.assertNotEqual(self.registered().returncode, 0)


class PortableZip(unittest.TestCase):
    def test_holds_the_two_files(self):
        with zipfile.ZipFile(PORTABLE) as z:
            self.assertEqual(sorted(z.namelist()), ["WebView2Loader.dll", "kestrova.exe"])
            for name, built in (("kestrova.exe", EXE), ("WebView2Loader.dll", LOADER)):
                with open(built, "rb") as f:
                    self.assertEqual(z.read(name), f.read(), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
