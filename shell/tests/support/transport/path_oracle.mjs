// Reference for the plain-path rule: reads a JSON array of path texts on stdin and prints a JSON
// array of booleans, true when a browser's URL resolution keeps the text exactly as it stands
// (same origin, no fragment) and no query parameter is named "token".
const base = new URL("https://placeholder.invalid/");
let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const answers = JSON.parse(input).map((path) => {
    let url;
    try {
      url = new URL(path, base);
    } catch {
      return false;
    }
    if (url.origin !== base.origin) return false;
    if (url.href.includes("#")) return false;
    if (url.href !== base.origin + path) return false;
    return !new URLSearchParams(url.search).has("token");
  });
  process.stdout.write(JSON.stringify(answers));
});
