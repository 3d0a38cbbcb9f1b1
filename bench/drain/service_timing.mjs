// Loaded into the dev service with --import when the drain benchmark asks where the time goes:
// every API request's arrival (its head read) and end (its reply handed to the socket: the
// response's end() called), in wall clock milliseconds, one JSON line each, in the file
// QUORV_DRAIN_SERVICE_TIMES names.
import { appendFileSync } from 'node:fs';
import https from 'node:https';
import { syncBuiltinESMExports } from 'node:module';

const file = process.env.QUORV_DRAIN_SERVICE_TIMES;
const wall = () => performance.timeOrigin + performance.now();
const createServer = https.createServer;

https.createServer = (options, listener) =>
  createServer(options, (req, res) => {
    const arrived = wall();
    const path = (req.url ?? '').split('?')[0];
    if (file && path.startsWith('/api/')) {
      const end = res.end;
      res.end = function (...args) {
        const finished = wall();
        const result = end.apply(this, args);
        appendFileSync(file, `${JSON.stringify({ path, arrived, finished })}\n`);
        return result;
      };
    }
    listener(req, res);
  });
syncBuiltinESMExports();
