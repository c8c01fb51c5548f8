// Differential check of the linear engines, which match the pathname patterns made of fixed text, named
// groups and wildcards with their modifiers: seeded random part lists are written as a pathname pattern
// (every part in braces, so that the part list is exactly the one generated here) and matched by our url_cli,
// and the regular expression the URL Pattern standard generates from the same part list is matched by the
// ECMAScript engine of Node. Every pathname group of every input must come out the same. The same regular
// expressions are also run by each of the library's two linear engines on its own (url_cli --linear), as the
// pattern's own matching mostly takes the backtracking engine's quick answer on inputs this short.
//
// Usage: node pattern_differential.mjs <url_cli> [patterns = 3000] [seed = 2718]

import { execFileSync } from "node:child_process";
import { generator } from "./seeded_random.mjs";

const [cli, countArgument, seedArgument] = process.argv.slice(2);
const count = Number(countArgument ?? 3000);
if (!cli) {
  console.error("usage: node pattern_differential.mjs <url_cli> [patterns] [seed]");
  process.exit(2);
}

const random = generator(Number(seedArgument ?? 2718));
const pick = (list) => list[Math.floor(random() * list.length)];
const below = (n) => Math.floor(random() * n);

// Characters the pathname canonicalisation keeps as they are; '-' cannot continue a group name.
const fixedTexts = ["a", "b", "ab", "-", "/", "a/", "/a", "b-"];
const prefixes = ["", "/", "a", "-", "/a"];
const suffixes = ["", "/", "-", "-/"];
const modifiers = ["", "?", "*", "+"];
const segmentValues = ["a", "b", "ab", "A-", "-"];
const fullValues = ["", "a", "a/b", "/", "-/"];

const escapeRegexp = (text) => text.replace(/[.+*?^${}()[\]|/\\]/g, "\\$&");
const segmentWildcard = "[^\\/]+?";

// The standard's "generate a regular expression and name list" for one part.
function partRegexp(part) {
  const modifier = part.modifier;
  if (part.type === "fixed") {
    return modifier === "" ? escapeRegexp(part.text) : `(?:${escapeRegexp(part.text)})${modifier}`;
  }
  const value = part.type === "segment" ? segmentWildcard : ".*";
  const prefix = escapeRegexp(part.prefix);
  const suffix = escapeRegexp(part.suffix);
  if (prefix === "" && suffix === "") {
    return modifier === "" || modifier === "?" ? `(${value})${modifier}` : `((?:${value})${modifier})`;
  }
  if (modifier === "" || modifier === "?") {
    return `(?:${prefix}(${value})${suffix})${modifier}`;
  }
  return (
    `(?:${prefix}((?:${value})(?:${suffix}${prefix}(?:${value}))*)${suffix})` + (modifier === "*" ? "?" : "")
  );
}

// An input the pattern is likely to match: each part repeated as its modifier allows.
function instance(parts) {
  let out = "";
  for (const part of parts) {
    const m = part.modifier;
    const times = m === "" ? 1 : m === "?" ? below(2) : m === "*" ? below(3) : 1 + below(2);
    if (part.type === "fixed") {
      out += part.text.repeat(times);
      continue;
    }
    if (times === 0) {
      continue;
    }
    const values = [];
    for (let i = 0; i < times; ++i) {
      values.push(pick(part.type === "segment" ? segmentValues : fullValues));
    }
    out += part.prefix + values.join(part.suffix + part.prefix) + part.suffix;
  }
  return out;
}

function mutate(text) {
  const at = below(text.length + 1);
  const r = random();
  if (r < 0.4) return text.slice(0, at) + pick(["/", "a", "-", "A"]) + text.slice(at);
  if (r < 0.8) return text.slice(0, at) + text.slice(at + 1);
  return text + "/";
}

function randomInput() {
  let out = "/";
  const n = below(9);
  for (let i = 0; i < n; ++i) {
    out += pick(["/", "a", "b", "A", "-"]);
  }
  return out;
}

const cases = [];
for (let i = 0; i < count; ++i) {
  const parts = [];
  let pattern = "";
  let regexp = "^";
  if (random() < 0.5) {
    parts.push({ type: "fixed", text: "/", modifier: "" });
  }
  const n = 1 + below(4);
  for (let k = 0; k < n; ++k) {
    const r = random();
    const part =
      r < 0.3
        ? { type: "fixed", text: pick(fixedTexts), modifier: pick(modifiers) }
        : {
            type: r < 0.65 ? "segment" : "full",
            prefix: pick(prefixes),
            suffix: pick(suffixes),
            modifier: pick(modifiers),
          };
    parts.push(part);
  }
  for (const [k, part] of parts.entries()) {
    pattern +=
      part.type === "fixed"
        ? `{${part.text}}${part.modifier}`
        : `{${part.prefix}${part.type === "segment" ? `:n${k}` : "*"}${part.suffix}}${part.modifier}`;
    regexp += partRegexp(part);
  }
  regexp += "$";
  const ignoreCase = random() < 0.3;
  const inputs = [];
  for (let k = 0; k < 10; ++k) {
    const r = random();
    let text = r < 0.4 ? instance(parts) : r < 0.7 ? mutate(instance(parts)) : randomInput();
    if (!text.startsWith("/")) {
      text = "/" + text;
    }
    // Node's engine backtracks; short inputs keep its work small.
    if (text.length <= 16) {
      inputs.push(text);
    }
  }
  cases.push({ pattern, regexp, ignoreCase, inputs });
}

const ours = JSON.parse(
  execFileSync(cli, ["--pathname"], {
    input: JSON.stringify(cases.map((c) => [c.pattern, c.ignoreCase, c.inputs])),
    maxBuffer: 1 << 28,
  }).toString(),
);

const linear = JSON.parse(
  execFileSync(cli, ["--linear"], {
    input: JSON.stringify(cases.map((c) => [c.regexp, c.ignoreCase, c.inputs])),
    maxBuffer: 1 << 28,
  }).toString(),
);

let compared = 0;
let matched = 0;
const differences = [];
cases.forEach((c, i) => {
  const result = ours[i];
  if (!Array.isArray(result) || !Array.isArray(linear[i])) {
    const error = Array.isArray(result) ? linear[i].error : result.error;
    differences.push({ pattern: c.pattern, problem: `refused: ${error}` });
    return;
  }
  // The u flag reads these expressions as the v flag does, without Node 20's v-flag matcher bugs.
  const regex = new RegExp(c.regexp, c.ignoreCase ? "ui" : "u");
  c.inputs.forEach((text, k) => {
    const m = regex.exec(text);
    const expected = m === null ? false : m.slice(1).map((g) => g ?? null);
    ++compared;
    if (m !== null) {
      ++matched;
    }
    const [memo, threads] = linear[i][k];
    for (const [engine, got] of [["pattern", result[k]], ["memo", memo], ["threads", threads]]) {
      if (JSON.stringify(got) !== JSON.stringify(expected)) {
        const { pattern, regexp, ignoreCase } = c;
        differences.push({ engine, pattern, regexp, ignoreCase, input: text, expected, got });
      }
    }
  });
});

console.log(
  `url_pattern_differential: ${cases.length} pathname patterns, ${compared} inputs (${matched} matches), ` +
    `each through the pattern and the two linear engines: ${differences.length} differences`,
);
for (const d of differences.slice(0, 15)) {
  console.log(JSON.stringify(d));
}
process.exit(differences.length === 0 && matched > 0 ? 0 : 1);
