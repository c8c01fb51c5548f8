#!/usr/bin/env python3
"""Writes a mixed list of addresses for bench/url_instructions.sh, the same list on every run (fixed seed).

The addresses are NUL-separated, as some hold a newline: plain game and outside pages as in
addresses-1000.txt, and the cases that make the parser work harder, each on about one address in ten or
more: tabs, newlines and carriage returns anywhere in the address, runs that need percent-encoding (spaces,
quotes, braces, raw non-ASCII) in the path, query and fragment, non-ASCII host names, ill-formed UTF-8 in
the path, query and fragment, and relative references, resolved against the base URL the driver is given.
Every address parses. Run it as

    bench/make_mixed_addresses.py build/release/mixed-100000.nul
    bench/url_instructions.sh build/release build/release/mixed-100000.nul --nul --base https://play.kestrova.com/lobby/room?x=1

Usage: make_mixed_addresses.py <output file> [count = 100000]
"""

import random
import sys

SEED = 20261218
BASE = "https://play.kestrova.com/lobby/room?x=1"

GAME_HOSTS = ["play.kestrova.com", "cdn.kestrova.games", "PLAY.KESTROVA.COM", "play.kestrova.com:443"]
OUTSIDE_HOSTS = [
    "en.wikipedia.org", "www.example.com", "checkout.stripe.com", "js.stripe.com", "news.ycombinator.com",
    "docs.python.org", "WWW.Example.ORG", "shop.example.net:8443", "127.0.0.1:8080", "[2001:db8::1]",
    "user:secret@files.example.com",
]
# Host names with non-ASCII labels, which go through IDNA.
IDN_HOSTS = [
    "bücher.example", "mañana.com", "ÄRZTE.de", "例え.テスト", "пример.рф", "straße.de", "café.fr",
    "xn--nxasmq6b.com", "日本語.jp", "ελληνικά.gr", "faß.kestrova.games", "ﬁnance.example",
]
WORDS = ["lobby", "room", "tiles", "dragon-red", "wiki", "Mahjong_solitaire", "assets", "v3", "c", "pay",
         "index.html", "privacy", "de", "results", "scores", "2024", "img", "help"]
# Runs that the encoder has to percent-encode, in a path, a query or a fragment.
ENCODED_RUNS = ["a b", "say \"hi\"", "<tile>", "{x}", "a^b", "`tick`", "naïve", "résumé", "数字", "ünïcödé",
                "€100", "emoji 🀄 tile", "x|y", "50% off", "tab\u00a0nbsp"]
# Ill-formed UTF-8: a lone continuation byte, a truncated sequence, an overlong form, a surrogate, 0xFF.
BAD_UTF8 = [b"\x80", b"\xe2\x82", b"\xc0\xaf", b"\xed\xa0\x80", b"\xff", b"caf\xe9", b"\xf0\x9f\x80"]
RELATIVE = ["/lobby?seat=2", "../tiles/dragon-red.png", "?room=7", "#chat", "room/42", "//cdn.kestrova.games/x.png",
            "./scores?sort=desc", "/", "..", "results/2024/../2025", "\\lobby\\back", "?"]


def word(r):
    return r.choice(WORDS)


def path(r):
    return "/" + "/".join(word(r) for _ in range(r.randint(0, 4)))


def query(r):
    if r.random() < 0.5:
        return ""
    pairs = [f"{word(r)}={r.randint(0, 9999)}" for _ in range(r.randint(1, 3))]
    return "?" + "&".join(pairs)


def fragment(r):
    if r.random() < 0.7:
        return ""
    return "#" + "".join(r.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in
                         range(r.randint(4, 40)))


def plain(r):
    scheme = r.choice(["https", "https", "https", "http", "HTTPS"])
    host = r.choice(GAME_HOSTS if r.random() < 0.5 else OUTSIDE_HOSTS)
    return f"{scheme}://{host}{path(r)}{query(r)}{fragment(r)}".encode()


def with_whitespace(r):
    address = bytearray(plain(r))
    for _ in range(r.randint(1, 3)):
        at = r.randint(0, len(address))
        address[at:at] = r.choice([b"\t", b"\n", b"\r", b"\r\n"])
    if r.random() < 0.3:
        address[0:0] = b"  "
    return bytes(address)


def with_encoded_runs(r):
    run = r.choice(ENCODED_RUNS)
    where = r.randint(0, 2)
    base = f"https://{r.choice(GAME_HOSTS)}{path(r)}"
    if where == 0:
        return f"{base}/{run}/{word(r)}{query(r)}".encode()
    if where == 1:
        return f"{base}?q={run}&page={r.randint(1, 9)}{fragment(r)}".encode()
    return f"{base}{query(r)}#{run}".encode()


def with_idn_host(r):
    return f"https://{r.choice(IDN_HOSTS)}{path(r)}{query(r)}".encode()


def with_bad_utf8(r):
    bad = r.choice(BAD_UTF8)
    base = f"https://{r.choice(GAME_HOSTS)}{path(r)}".encode()
    where = r.randint(0, 2)
    if where == 0:
        return base + b"/" + bad + word(r).encode()
    if where == 1:
        return base + b"?name=" + bad
    return base + b"#" + bad


def relative(r):
    return r.choice(RELATIVE).encode()


KINDS = [(plain, 40), (with_whitespace, 12), (with_encoded_runs, 15), (with_idn_host, 10), (with_bad_utf8, 8),
         (relative, 15)]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_mixed_addresses.py <output file> [count]")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    r = random.Random(SEED)
    makers = [maker for maker, weight in KINDS for _ in range(weight)]
    with open(sys.argv[1], "wb") as out:
        for _ in range(count):
            out.write(r.choice(makers)(r) + b"\0")


if __name__ == "__main__":
    main()
