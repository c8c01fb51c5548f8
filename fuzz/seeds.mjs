// Writes a fuzz seed corpus, one file per case: from WPT data (lone surrogates come out as U+FFFD), or the
// hand-written cases below.
// Usage: node seeds.mjs url|pattern|form|percent|calls|events|navigation <wpt dir> <corpus dir>
//   url:        the inputs of urltestdata.json, a case with a base as "base\ninput" (url_fuzzer reads it so)
//   pattern:    the constructor strings of urlpatterntestdata.json (string patterns, and the pathname of init
//               patterns), with the first string input as "pattern\ninput" (url_pattern_fuzzer reads it so)
//   form:       the inputs of urlencoded-parser-data.json (form_urlencoded_fuzzer)
//   percent:    the UTF-8 outputs of percent-encoding.json and the inputs of urlencoded-parser-data.json
//               (percent_decode_fuzzer)
//   calls:      page calls of each operation group, as page_call_fuzzer reads them
//   events:     event payloads and event-operation arguments (event_payload_fuzzer)
//   navigation: navigation targets and open-outside forms (navigation_fuzzer)
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [kind, wptDir, corpus] = process.argv.slice(2);

// "options\norigin\nmethod\nencoded name\nbody"; options: see page_call_fuzzer.cpp.
const local = "app://localhost";
const remote = "https://app.example.com";
const call = (origin, name, args, options = "") =>
  `${options}\n${origin}\nPOST\n${encodeURIComponent(name)}\n${JSON.stringify({ args, href: `${origin}/` })}`;
const handWritten = {
  calls: [
    call(local, "app:name", {}),
    call(remote, "app:version", {}),
    call(local, "app:register_listener", { event: "ready", handler: 1 }),
    call(remote, "event:emit", { event: "open_external", payload: { url: "https://outside.example/" } }),
    call(local, "event:emit_to", { event: "e", target: "main", payload: [1, "two", null] }),
    call(local, "event:listen", { event: "e", handler: 3 }),
    call(remote, "event:unlisten", { id: 1 }),
    call(local, "image:new", { width: 1, height: 1, rgba: "AAAAAA==" }),
    call(remote, "image:from_bytes", { bytes: "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ" }),
    call(local, "image:from_bytes", { bytes: [255, 216, 255, 192, 0, 17, 8, 0, 1, 0, 1, 3] }),
    call(local, "image:from_path", { path: "/nonexistent/image.png" }),
    call(remote, "image:from_path", { path: "/etc/hostname" }),
    call(local, "image:size", { rid: 1 }),
    call(local, "resources:close", { rid: 1 }),
    call(remote, "menu:new", {}),
    call(local, "menu:new", { kind: "check", id: "sound", text: "Sound", checked: true, accelerator: "Ctrl+Shift+K", handler: 2 }),
    call(remote, "menu:new", { kind: "submenu", text: "Game", items: [1, 2, 2] }),
    call(local, "menu:set_accelerator", { rid: 1, accelerator: "Ctrl++" }),
    call(remote, "menu:insert", { rid: 1, items: [3], position: 0 }),
    call(local, "menu:popup", { rid: 1, x: 10.5, y: -3 }),
    call(local, "menu:default", {}),
    call(remote, "menu:set_as_window_menu", { rid: 1, label: "other" }),
    call(local, "path:resolve_directory", { directory: "app_log", path: "a/../b" }),
    call(remote, "path:join", { paths: ["a", "..", "/b", "c/"] }),
    call(local, "path:basename", { path: "/x/y.txt", ext: ".txt" }),
    call(local, "path:resolve", { paths: ["a", "./b"] }),
    call(remote, "tray:new", {}),
    call(local, "tray:new", { id: "t", icon: 1, title: "T", tooltip: "tip", menu: 2, handler: 1 }),
    call(remote, "tray:set_icon_with_as_template", { rid: 1, icon: null, template: true }),
    call(local, "webview:list", {}),
    call(remote, "webview:size", { label: "other" }),
    call(local, "window:outer_position", {}),
    call(remote, "window:monitor_from_point", { x: 10.5, y: 3 }),
    call(local, "window:is_visible", { label: "nowhere" }),
    call(remote, "window:close", {}),
    call(local, "open_external", { url: "https://outside.example/" }),
    call(remote, "open_external", { url: "https://outside.example/" }),
    call(local, "greet", { deep: [[[[{}]]]] }, "L"),
    call(local, "greet", {}, "O"),
    call(local, "app:name", {}, "n"),
    call(remote, "app:name", {}, "o"),
    call(local, "app:name", {}, "x"),
    call("null", "app:name", {}),
    `\n${local}\nPOST\ngreet\n{"args":${"[".repeat(130)}${"]".repeat(130)}}`,
    `\n${local}\nGET\napp%3Aname\n{}`,
  ],
  events: [
    `{"url":"https://outside.example/"}`,
    `{"url":"mailto:a@b.example","url":"x"}`,
    `[1,-0,0.5,1e300,-9223372036854775808,18446744073709551615,"\\u00e9\\ud83d\\ude00"]`,
    `{"event":"fuzz/event","handler":1}`,
    `{"event":"fuzz/event","target":"main","payload":{"a":null}}`,
    `{"id":1}`,
    `"text"`,
    `null`,
    `{"a":{"b":{"c":[true,false]}}}`,
  ],
  navigation: [
    "https://play.kestrova.com/__kestrova_action__/open_external?url=https%3A%2F%2Foutside.example%2F",
    "kestrova-open-external:https%3A%2F%2Foutside.example%2F",
    "kestrova-open-external:mailto%3Aa%40b.example%00",
    "https://checkout.stripe.com/c/pay#x",
    "https://outside.example/a b?q=1#f",
    "http://localhost:8080/",
    "app://localhost/index.html",
    "mailto:someone@outside.example",
    "https://play.kestrova.com/\n../__kestrova_action__/open_external?a=1&url=%FF",
    "url=javascript%3Aalert(1)&url=http://x",
  ],
};

const file = {
  url: "urltestdata.json",
  pattern: "urlpatterntestdata.json",
  form: "urlencoded-parser-data.json",
  percent: "percent-encoding.json",
}[kind];
if ((!file && !handWritten[kind]) || !wptDir || !corpus) {
  console.error("usage: node seeds.mjs url|pattern|form|percent|calls|events|navigation <wpt dir> <corpus dir>");
  process.exit(2);
}
if (!file) {
  handWritten[kind].forEach((seed, i) => writeFileSync(path.join(corpus, `seed_${i}`), seed));
  console.log(`${handWritten[kind].length} hand-written ${kind} seeds`);
  process.exit(0);
}

function seedOf(c) {
  if (kind === "url") {
    return typeof c.base === "string" ? `${c.base}\n${c.input}` : c.input;
  }
  if (kind === "form") {
    return c.input;
  }
  if (kind === "percent") {
    return c.output["utf-8"];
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
if (kind === "percent") {
  // The form inputs hold escapes of bytes that are not UTF-8, which the percent-encoding data has none of.
  for (const c of JSON.parse(readFileSync(path.join(wptDir, "urlencoded-parser-data.json"), "utf8"))) {
    if (typeof c === "object") {
      writeFileSync(path.join(corpus, `seed_form_${count}`), c.input);
      count += 1;
    }
  }
}
console.log(`${count} seeds from ${file}${kind === "percent" ? " and urlencoded-parser-data.json" : ""}`);
