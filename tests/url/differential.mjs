// Differential check: parses a few thousand deterministic inputs (WPT inputs, the program's own kinds of
// address, and seeded mutations of both) with our url_cli and with the reference implementation from the
// top-level node_modules, and requires the same href or the same failure for each.
//
// Usage: node differential.mjs <url_cli> <wpt dir> <repository root>

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { generator } from "./seeded_random.mjs";

const [cli, wptDir, repoRoot] = process.argv.slice(2);
if (!cli || !wptDir || !repoRoot) {
  console.error("usage: node differential.mjs <url_cli> <wpt dir> <repository root>");
  process.exit(2);
}
const { URL: ReferenceURL } = createRequire(path.resolve(repoRoot, "package.json"))("whatwg-url");


// Characters that steer the parser into its less common paths. The non-ASCII ones have the same IDNA status
// in every Unicode version since 6.0, so they do not bring in Unicode-version differences themselves.
const alphabet = [
  "%", "/", "\\", ":", "@", "[", "]", "#", "?", "\t", "\n", ".", "0", "1", "9", "x", "%2e", "%41", "%zz",
  "\u00e9", "\u00df", "\u65e5", "\u200d", "\uff0e", "\u3002", "\ufffd", "\u{1f600}", " ", "::", "..", "0x",
];

const programAddresses = [
  "https://play.kestrova.com/",
  "https://play.kestrova.com/lobby?room=7#chat",
  "https://cdn.kestrova.games/assets/tiles.png",
  "https://checkout.stripe.com/c/pay/cs_test_a1#fid",
  "https://js.stripe.com/v3/",
  "kestrova-open-external:https%3A%2F%2Fexample.com%2F",
  "https://play.kestrova.com/__kestrova_action__/open_external?url=https%3A%2F%2Fcheckout.stripe.com%2Fc",
  "http://localhost:8080/",
  "http://[::1]:3000/x",
  "HTTP://EXAMPLE.COM/A?Q#F",
  "mailto:help@kestrova.com",
  "https://en.wikipedia.org/wiki/Mahjong_solitaire",
  "https://user:pass@example.com:8443/p/a/t/h?query=1#frag",
  "file:///C:/Users/player/Downloads/",
  "data:text/html,<b>hi</b>",
  "about:blank",
  "https://xn--caf-dma.example/",
  "https://caf\u00e9.example/men\u00fc",
  // Labels past the 1,000 code points of ICU's Punycode encoder.
  "https://" + "\u00e9".repeat(1001) + ".com/",
  "https://play-" + "\u9ebb\u5c06".repeat(600) + ".kestrova.com/x",
];

// The Unicode-version rule: inputs holding a code point whose IDNA status differs between ICU 72's Unicode 15
// data and newer Unicode data are left out, as are code points unassigned in Unicode 15. The differing ones
// are the conformance test's listed exceptions, and the format and filler characters that newer data ignores
// where Unicode 15 disallows them (U+17B4-17B5, U+1806, U+180E, U+2061-2063, U+206A-206F, U+3164, U+FFA0,
// U+1D173-1D17A, the Hangul fillers U+115F-1160).
const unicodeVersionDependent =
  /[\u04C0\u10A0-\u10C5\u115F\u1160\u17B4\u17B5\u1806\u180E\u1E9E\u2061-\u2063\u206A-\u206F\u2132\u2183\u3164\uFFA0\u{1D173}-\u{1D17A}\u{2F868}\u{2F874}\u{2F91F}\u{2F95F}\u{2F9BF}\u{323B0}-\u{3347F}]/u;

function mutate(input, random) {
  const chars = Array.from(input);
  const edits = 1 + Math.floor(random() * 3);
  for (let i = 0; i < edits; ++i) {
    const at = Math.floor(random() * (chars.length + 1));
    const piece = alphabet[Math.floor(random() * alphabet.length)];
    const op = random();
    if (op < 0.4 || chars.length === 0) {
      chars.splice(at, 0, piece);
    } else if (op < 0.7) {
      chars.splice(Math.min(at, chars.length - 1), 1);
    } else {
      chars.splice(Math.min(at, chars.length - 1), 1, piece);
    }
  }
  return chars.join("");
}

const seeds = [];
for (const c of JSON.parse(readFileSync(path.join(wptDir, "urltestdata.json"), "utf8"))) {
  if (typeof c === "object" && !/[\uD800-\uDFFF]/.test(c.input)) {
    seeds.push([c.input, c.base]);
  }
}
// Hosts from the IDNA data exercise domain to ASCII; some of them fall under the Unicode-version rule.
for (const c of JSON.parse(readFileSync(path.join(wptDir, "toascii.json"), "utf8"))) {
  if (typeof c === "object" && c.input !== "") {
    seeds.push([`https://${c.input}/x`, null]);
  }
}
const gameBase = "https://play.kestrova.com/lobby/room?id=7";
for (const address of programAddresses) {
  seeds.push([address, null]);
  seeds.push([address, gameBase]);
}

const random = generator(20261215);
// Long labels of letters from several scripts, past the 1,000 code points of ICU's Punycode encoder, where
// the library encodes them itself.
const labelLetters = Array.from("abcxyz019-\u00e9\u00df\u00fc\u0444\u03b1\u65e5\u9ebb\u5c06\uac00\u{20000}");
for (let i = 0; i < 40; ++i) {
  const length = 1001 + Math.floor(random() * 3000);
  let label = "\u65e5";
  while (Array.from(label).length < length) {
    label += labelLetters[Math.floor(random() * labelLetters.length)];
  }
  seeds.push([`https://${label}x.kestrova.com/`, null]);
}
const cases = [];
for (const seed of seeds) {
  cases.push(seed);
  for (let i = 0; i < 4; ++i) {
    cases.push([mutate(seed[0], random), seed[1]]);
  }
}

const compared = [];
let excluded = 0;
for (const c of cases) {
  if (unicodeVersionDependent.test(c[0]) || (c[1] !== null && unicodeVersionDependent.test(c[1]))) {
    ++excluded;
  } else {
    compared.push(c);
  }
}

function reference([input, base]) {
  try {
    return new ReferenceURL(input, base ?? undefined).href;
  } catch {
    return null;
  }
}

const ours = JSON.parse(execFileSync(cli, { input: JSON.stringify(compared), maxBuffer: 1 << 28 }).toString());
const differences = [];
compared.forEach((c, i) => {
  const expected = reference(c);
  if (ours[i] !== expected) {
    differences.push({ input: c[0], base: c[1], expected, got: ours[i] });
  }
});

const failures = compared.filter((c, i) => ours[i] === null).length;
console.log(
  `url_differential: ${compared.length} inputs compared (${failures} of them parse failures), ` +
    `${differences.length} differences; ` +
    `${excluded} excluded by the Unicode-version rule (code points whose IDNA status differs after Unicode 15)`,
);
for (const d of differences.slice(0, 10)) {
  console.log(JSON.stringify(d));
}
process.exit(differences.length === 0 ? 0 : 1);
