// Differential check of the regular-expression subset that URL patterns compile to: seeded random regexp
// groups are compiled as the search pattern "(<re>)" by our url_cli and as /^(<re>)$/v (or /vi) by the
// ECMAScript engine of Node, and matched against the same inputs. Whatever our library accepts must give the
// same match and the same group as ECMAScript; what ECMAScript rejects, the library must reject too. The
// library may refuse valid expressions outside its subset; those are counted and shown.
//
// Usage: node regex_differential.mjs <url_cli> [expressions = 3000] [seed = 1215]

import { execFileSync } from "node:child_process";
import { generator } from "./seeded_random.mjs";

const [cli, countArgument, seedArgument] = process.argv.slice(2);
const count = Number(countArgument ?? 3000);
if (!cli) {
  console.error("usage: node regex_differential.mjs <url_cli> [expressions] [seed]");
  process.exit(2);
}

const random = generator(Number(seedArgument ?? 1215));
const pick = (list) => list[Math.floor(random() * list.length)];

const literals = ["a", "b", "c", "A", "B", "k", "s", "1", "_", "-", "="];
const escapes = [
  "\\d", "\\w", "\\s", "\\D", "\\W", "\\S", "\\x61", "\\u0062", "\\u{63}", "\\.", "\\-", "\\/", "\\1", "\\p{L}",
  "\\k<n0>", "\\cA", "\\0", "\\*", "\\q", "\\a",
];
const classItems = ["a", "b", "c", "A-C", "a-c", "0-9", "\\d", "\\w", "\\W", "\\-", "_", "k", "-", "\\b", "&&", "--"];
const specialClasses = [
  "[[a-c]--b]", "[\\w&&[a-c]]", "[\\d--[0-4]]", "[a&&b]", "[[^a][b]]", "[]", "[^]", "[a-]", "[(]", "[a-\\d]",
  "[\\q{ab}]", "[c-a]",
];
let nameCounter = 0;

function classAtom() {
  if (random() < 0.2) {
    return pick(specialClasses);
  }
  let body = "";
  const n = 1 + Math.floor(random() * 3);
  for (let i = 0; i < n; ++i) {
    body += pick(classItems);
  }
  return (random() < 0.3 ? "[^" : "[") + body + "]";
}

function atom(depth) {
  const r = random();
  if (r < 0.35) return pick(literals);
  if (r < 0.45) return ".";
  if (r < 0.6) return pick(escapes);
  if (r < 0.75) return classAtom();
  if (depth > 2) return pick(literals);
  if (r < 0.85) return "(?:" + disjunction(depth + 1) + ")";
  if (r < 0.9) return "(?<n" + nameCounter++ + ">" + disjunction(depth + 1) + ")";
  if (r < 0.94) return pick(["(?=", "(?!", "(?<=", "(?<!"]) + disjunction(depth + 1) + ")";
  return pick(["^", "$", "\\b", "\\B", "{", "}", "]", "{1}"]);
}

function quantifier() {
  const r = random();
  if (r < 0.55) return "";
  const q = pick(["*", "+", "?", "{1}", "{0,2}", "{2,}", "{2,1}", "{1,3}"]);
  return random() < 0.3 ? q + "?" : q;
}

function sequence(depth) {
  let out = "";
  const n = 1 + Math.floor(random() * 3);
  for (let i = 0; i < n; ++i) {
    out += atom(depth) + quantifier();
  }
  return out;
}

function disjunction(depth) {
  let out = sequence(depth);
  while (random() < 0.25) {
    out += "|" + sequence(depth);
  }
  return out;
}

function input() {
  const alphabet = "abcABks1_-=";
  let s = "";
  const n = Math.floor(random() * 6);
  for (let i = 0; i < n; ++i) {
    s += alphabet[Math.floor(random() * alphabet.length)];
  }
  return s;
}

// Class syntax that means something else under the u flag (set operations, nested classes, strings).
function hasVOnlyClassSyntax(source) {
  let depth = 0;
  for (let i = 0; i < source.length; ++i) {
    const c = source[i];
    if (c === "\\") {
      if (source[i + 1] === "q") return true;
      ++i;
    } else if (c === "[") {
      if (depth > 0) return true;
      ++depth;
    } else if (c === "]" && depth > 0) {
      --depth;
    } else if (depth > 0 && (source.startsWith("&&", i) || source.startsWith("--", i))) {
      return true;
    }
  }
  return false;
}

const cases = [];
for (let i = 0; i < count; ++i) {
  nameCounter = 0;
  const source = disjunction(0);
  const ignoreCase = random() < 0.3;
  const inputs = [];
  for (let k = 0; k < 8; ++k) {
    inputs.push(input());
  }
  cases.push([source, ignoreCase, inputs]);
}

const ours = JSON.parse(
  execFileSync(cli, ["--search"], {
    input: JSON.stringify(cases.map(([source, ignoreCase, inputs]) => [`(${source})`, ignoreCase, inputs])),
    maxBuffer: 1 << 28,
  }).toString(),
);

// Node 20's engine (V8 11.3) matches a quantified empty negated class under the v flag as one character:
// /[^]+/v.exec("ab") gives "a", where ECMAScript's CharacterComplement gives "ab". While that engine bug is
// present, expressions containing "[^]" are left out of the comparison.
const emptyComplementBroken = /[^]+/v.exec("ab")[0] !== "ab";
let excluded = 0;
let validityOnly = 0;
let bothAccept = 0;
let bothReject = 0;
const refused = [];
const differences = [];
cases.forEach(([source, ignoreCase, inputs], i) => {
  if (emptyComplementBroken && source.includes("[^]")) {
    ++excluded;
    return;
  }
  // Whether the expression is valid is decided by the v flag. The result is read with the u flag, valid for
  // most of these expressions with the same meaning, because Node 20's v-flag matcher is wrong on some of
  // them (/^(.(?:.{1,3}[^_\-]){0,2})$/v matches "A=b1_", which the u flag rightly does not). For v-only syntax
  // (nested classes, set operations, which the u flag reads as plain characters) that engine is wrong too
  // (/[a&&b]/v matches "a"), so only validity is compared there; the WPT data and the unit tables check their results.
  let regex = null;
  try {
    regex = new RegExp(`^(${source})$`, ignoreCase ? "vi" : "v");
  } catch {
    regex = null;
  }
  let vOnly = hasVOnlyClassSyntax(source);
  if (regex !== null && !vOnly) {
    try {
      regex = new RegExp(`^(${source})$`, ignoreCase ? "ui" : "u");
    } catch {
      vOnly = true;
    }
  }
  const result = ours[i];
  const ourError = !Array.isArray(result);
  if (regex === null) {
    if (ourError) {
      ++bothReject;
    } else {
      differences.push({ source, ignoreCase, problem: "accepted, but ECMAScript rejects it" });
    }
    return;
  }
  if (ourError) {
    refused.push({ source, ignoreCase, reason: result.error });
    return;
  }
  if (vOnly) {
    ++validityOnly;
    return;
  }
  ++bothAccept;
  inputs.forEach((text, k) => {
    const m = regex.exec(text);
    const expected = m === null ? false : (m[1] ?? null);
    if (result[k] !== expected) {
      differences.push({ source, ignoreCase, input: text, expected, got: result[k] });
    }
  });
});

console.log(
  `url_regex_differential: ${cases.length} expressions, ${bothAccept} accepted by both and matched on 8 inputs ` +
    `each, ${bothReject} rejected by both, ${refused.length} valid but refused by the library, ` +
    `${differences.length} differences` +
    (excluded ? `; ${excluded} left out for the engine's quantified [^] bug` : "") +
    `; ${validityOnly} v-only expressions accepted by both, compared for validity only`,
);
const reasons = new Map();
for (const r of refused) {
  const reason = r.reason.replace(/^.*: /, "");
  reasons.set(reason, (reasons.get(reason) ?? 0) + 1);
}
for (const [reason, count] of reasons) {
  console.log(`  refused: ${count} x ${reason}`);
}
for (const d of differences.slice(0, 15)) {
  console.log(JSON.stringify(d));
}
process.exit(differences.length === 0 ? 0 : 1);
