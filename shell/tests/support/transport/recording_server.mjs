// A loopback HTTPS server for transport tests. It answers as the rules file says (read afresh for
// each request) and records what it receives: one JSON line per request in the log file when it
// answers (method, target, raw headers in order, body, the client's port - one per connection -,
// arrival and end times), and one line in the arrivals file as soon as a request has been read.
// It exits when its parent closes its standard input, so a test that dies leaves no server behind.
//
// Rule fields: path (exact path, query excluded), method (optional), status, headers (an object
// or [name, value] pairs; a value may be an array to send the header several times), body (text)
// or bodyHex (raw bytes), delayMs (before the reply head), hang (never answer), stallAfter (send
// the head and this many body bytes, then stop sending but keep the connection open), trickle
// (send the body this many bytes at a time, every 200 ms), holdWhile (a file: the reply waits while
// it exists, so a test decides when requests end instead of racing a delay).
import fs from "node:fs";
import https from "node:https";

const args = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, ...v] = a.replace(/^--/, "").split("=");
    return [k, v.join("=")];
  }),
);

const readRules = () => {
  try {
    return JSON.parse(fs.readFileSync(args.rules, "utf8"));
  } catch {
    return [];
  }
};

const server = https.createServer(
  { key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) },
  (req, res) => {
    const arrived = Date.now();
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      fs.appendFileSync(args.arrivals, JSON.stringify({ method: req.method, target: req.url, arrived }) + "\n");
      const path = req.url.split("?")[0];
      const rule =
        readRules().find((r) => r.path === path && (!r.method || r.method === req.method)) ?? {};
      const record = (extra) =>
        fs.appendFileSync(
          args.log,
          JSON.stringify({
            method: req.method,
            target: req.url,
            headers: req.rawHeaders,
            body: Buffer.concat(chunks).toString("utf8"),
            connection: req.socket.remotePort,
            arrived,
            ...extra,
          }) + "\n",
        );
      if (rule.hang) {
        record({ ended: null });
        return;
      }
      const body = rule.bodyHex !== undefined ? Buffer.from(rule.bodyHex, "hex") : Buffer.from(rule.body ?? "{}");
      const reply = () => {
        const headers = [];
        const list = Array.isArray(rule.headers) ? rule.headers : Object.entries(rule.headers ?? {});
        for (const [name, value] of list) {
          for (const v of Array.isArray(value) ? value : [value]) headers.push(name, v);
        }
        const status = rule.status ?? 200;
        if (status !== 204 && status !== 304) headers.push("Content-Length", String(body.length));
        res.writeHead(status, headers);
        if (rule.trickle !== undefined) {
          // A slow server: `trickle` bytes every 200 ms until the body is sent or the client leaves.
          let sent = 0;
          const timer = setInterval(() => {
            if (res.destroyed || sent >= body.length) {
              clearInterval(timer);
              if (!res.destroyed) res.end();
              return;
            }
            res.write(body.subarray(sent, sent + rule.trickle));
            sent += rule.trickle;
          }, 200);
          res.on("close", () => clearInterval(timer));
          record({ ended: null });
          return;
        }
        if (rule.stallAfter !== undefined) {
          res.write(body.subarray(0, rule.stallAfter));
          record({ ended: null });
          return;
        }
        // Recorded before the reply is complete, so a client that has the reply finds the record.
        record({ ended: Date.now() });
        res.end(status === 204 || status === 304 ? undefined : body);
      };
      const whenReleased = () =>
        rule.holdWhile && fs.existsSync(rule.holdWhile) ? setTimeout(whenReleased, 20) : setTimeout(reply, rule.delayMs ?? 0);
      whenReleased();
    });
  },
);
server.keepAliveTimeout = 120000;
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on("SIGTERM", () => process.exit(0));
process.stdin.on("end", () => process.exit(0));
process.stdin.on("error", () => process.exit(0));
process.stdin.resume();
