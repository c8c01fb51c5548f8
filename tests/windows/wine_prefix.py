"""What the tests under wine 8 share: a virtual X server, a prefix's environment, booting it, and desktop
handlers that record what wine hands them."""
import os
import subprocess


def start_x_server(screen, **popen):
    """An Xvfb of its own with one screen of the given size ("WxHxD"); the process and its display name. It never
    resets: a reset when the last client leaves races with the next program's first window."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", "-screen", "0", screen],
                            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **popen)
    os.close(write)
    display = ":" + os.read(read, 16).decode().strip()
    os.close(read)
    return xvfb, display


def environment(prefix, display, **extra):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                WINEARCH="win64", DISPLAY=display, **extra)


def boot(env, handlers):
    """A fresh prefix, and `handlers` ({"Browsers": ..., "Mailers": ...}) the only programs winebrowser tries.
    Returns once the prefix's server has ended, so that nothing started here outlives it."""
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    # A crash must end the process, not wait for a dialog nobody answers.
    settings = [(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")]
    settings += [(r"HKCU\Software\Wine\WineBrowser", key, "REG_SZ", value) for key, value in handlers.items()]
    for key, name, kind, value in settings:
        subprocess.run(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)


def recording_handlers(bin_dir, record, names=("xdg-open", "xdg-email")):
    """Scripts in `bin_dir`, to come first on PATH, that append "NAME ARGC ARGS" to `record` for each launch."""
    os.makedirs(bin_dir, exist_ok=True)
    for name in names:
        script = os.path.join(bin_dir, name)
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s %s %s\\n" "{name}" "$#" "$*" >> "{record}"\n')
        os.chmod(script, 0o755)
