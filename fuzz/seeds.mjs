// Writes a fuzz seed corpus from WPT data, one file per case (lone surrogates come out as U+FFFD).
// Usage: node seeds.mjs url|pattern <wpt dir> <corpus dir>
//   url:     the inputs of urltestdata.json, a case with a base as "base\ninput" (url_fuzzer reads it so)
//   pattern: the constructor strings of urlpatterntestdata.json (string patterns, and the pathname of init
//            patterns), with the first string input as "pattern\ninput" (url_pattern_fuzzer reads it so)
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [kind, wptDir, corpus] = process.argv.slice(2);
const file = { url: "urltestdata.json", pattern: "urlpatterntestdata.json" }[kind];
if (!file || !wptDir || !corpus) {
  console.error("usage: node seeds.mjs url|pattern <wpt dir> <corpus dir>");
  process.exit(2);
}

function seedOf(c) {
  if (kind === "url") {
    return typeof c.base === "string" ? `${c.base}\n${c.input}` : c.input;
  }
  const [pattern] = c.pattern ?? [];
  const text = typeof pattern === "string" ? pattern : pattern?.pathname;
  if (typeof text !== "string") {
    return undefined;
  }
  const [input] = c.inputs ?? [];
  return typeof input === "string" ? `${text}\n${input}` : text;
}

let count = 0;
JSON.parse(readFileSync(path.join(wptDir, file), "utf8")).forEach((c, i) => {
  const seed = typeof c === "object" ? seedOf(c) : undefined;
  if (seed !== undefined) {
    writeFileSync(path.join(corpus, `seed_${i}`), seed);
    count += 1;
  }
});
console.log(`${count} seeds from ${file}`);
