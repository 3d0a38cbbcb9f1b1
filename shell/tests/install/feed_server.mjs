// The update host of the installed-copy test: a loopback HTTPS server that serves the files of a
// folder (read afresh for every request, so the test changes what the feed announces by
// replacing files) and logs each request's path to standard error.
//   node feed_server.mjs --root=DIR --cert=PEM --key=PEM --port=N
import fs from "node:fs";
import https from "node:https";
import path from "node:path";

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, ...v] = a.replace(/^--/, "").split("=");
    return [k, v.join("=")];
  }),
);
const root = path.resolve(args.root);

const server = https.createServer({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) }, (req, res) => {
  const file = path.resolve(root, "." + decodeURIComponent(req.url.split("?")[0]));
  process.stderr.write(`${req.method} ${req.url}\n`);
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  const body = fs.readFileSync(file);
  res.writeHead(200, { "Content-Length": String(body.length) }).end(body);
});
server.listen(Number(args.port), "127.0.0.1", () => process.stdout.write(`PORT ${server.address().port}\n`));
process.on("SIGTERM", () => process.exit(0));
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
