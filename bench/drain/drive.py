#!/usr/bin/env python3
"""Drain benchmark: the real desktop binary, signed in to the dev service on loopback, queues N
captures while the service is unreachable; the service comes back, and the time from then until
the device's queue is empty is what is measured (the service must then hold all N).

Each program is an end-to-end build of the binary (its service origin is the loopback dev service,
its CA the throwaway one the service writes): its build folder's CMakeCache.txt says which port and
folder. Programs alternate within a round, so each sees the same machine.

Run it through bench/drain/run, which gives it a display, a D-Bus session and a keyring.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import ssl
import re
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'focus'))
from drive import Driver, descendants, name_of  # noqa: E402  (the focus benchmark's WebDriver client)

REPO = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
COMPOSER = "input[aria-label='Add a task to the list']"


class Program:
    """One end-to-end binary and the dev service it talks to."""

    def __init__(self, name, binary):
        self.name = name
        self.binary = str(binary)
        build = Path(binary).resolve().parents[2]
        cache = (build / 'CMakeCache.txt').read_text()

        def value(key):
            m = re.search(rf'^{key}:[A-Z]+=(.*)$', cache, re.M)
            if not m:
                raise RuntimeError(f'{build}/CMakeCache.txt has no {key}')
            return m.group(1)
        self.port = int(value('QUORV_E2E_SERVICE_PORT'))
        self.service_dir = Path(value('QUORV_E2E_SERVICE_DIR'))
        self.identifier = value('QUORV_IDENTIFIER')
        self.origin = f'https://127.0.0.1:{self.port}'
        self.service = None
        self.service_times = None

    def start_service(self, timing=None):
        """`timing`: a file that gets every API request's arrival and end (DETAIL)."""
        with socket.socket() as s:
            if s.connect_ex(('127.0.0.1', self.port)) == 0:
                raise RuntimeError(f'port {self.port} of {self.name} is taken (an end-to-end run elsewhere?)')
        self.service_dir.mkdir(parents=True, exist_ok=True)
        ready = self.service_dir / 'ready.json'
        ready.unlink(missing_ok=True)
        log = open(self.service_dir / 'bench-service.log', 'w')
        env = dict(os.environ)
        self.service_times = timing
        if timing:
            timing.unlink(missing_ok=True)
            env['NODE_OPTIONS'] = f"{env.get('NODE_OPTIONS', '')} --import {HERE / 'service_timing.mjs'}".strip()
            env['QUORV_DRAIN_SERVICE_TIMES'] = str(timing)
        self.service = subprocess.Popen(
            [str(REPO / 'node_modules/.bin/tsx'), str(REPO / 'apps/dev-service/src/cli.ts'), '--host', '127.0.0.1',
             '--port', str(self.port), '--tls-dir', str(self.service_dir), '--control', '--ready-file', str(ready)],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True, env=env)
        deadline = time.time() + 60
        while not (ready.exists() and ready.stat().st_size > 0):
            if time.time() > deadline or self.service.poll() is not None:
                raise RuntimeError('the dev service did not start: ' + (self.service_dir / 'bench-service.log').read_text())
            time.sleep(0.1)
        self.token = json.loads(ready.read_text())['controlToken']
        self.tls = ssl.create_default_context(cafile=str(self.service_dir / 'ca.pem'))

    def control(self, call, body=None):
        req = urllib.request.Request(f'{self.origin}/__control/{call}', data=json.dumps(body or {}).encode(),
                                     method='POST', headers={'Content-Type': 'application/json',
                                                             'X-Control-Token': self.token})
        with urllib.request.urlopen(req, timeout=30, context=self.tls) as reply:
            return json.loads(reply.read())

    def stop_service(self):
        if self.service and self.service.poll() is None:
            os.killpg(self.service.pid, signal.SIGTERM)
            self.service.wait(timeout=10)


class SignedInDriver(Driver):
    """The focus benchmark's client, with the app started as one instance (a second launch with the
    sign-in link hands it over) and without the accessibility bridge."""

    def __init__(self, binary, data_home, engine_log=None):
        saved = os.environ.get('NO_AT_BRIDGE')
        os.environ['NO_AT_BRIDGE'] = '1'
        self.extra = ['--single-instance']
        try:
            super().__init__(binary, data_home, engine_log)
        finally:
            if saved is None:
                del os.environ['NO_AT_BRIDGE']
            else:
                os.environ['NO_AT_BRIDGE'] = saved

    def _http(self, method, path, body=None):
        if method == 'POST' and path == '/session':
            body['capabilities']['alwaysMatch']['webkitgtk:browserOptions']['args'] += self.extra
        return super()._http(method, path, body)


def register_recording_browser(data_home):
    """The desktop's https handler inside this data folder records the address it is asked to open."""
    apps = data_home / 'applications'
    apps.mkdir(parents=True)
    program = data_home / 'record-url'
    program.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{data_home / 'opened-url'}'\n")
    program.chmod(0o700)
    (apps / 'recorder.desktop').write_text(
        f'[Desktop Entry]\nType=Application\nName=Recording browser\nExec={program} %u\n'
        'MimeType=x-scheme-handler/https;\nNoDisplay=true\n')
    (apps / 'mimeapps.list').write_text('[Default Applications]\nx-scheme-handler/https=recorder.desktop\n')


def until(check, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise RuntimeError('timed out waiting for ' + what)


def sign_in(d, program, data_home, user_id):
    d.wait("return document.getElementById('root')?.childElementCount > 0", 30)
    d.to_window('main')
    until(lambda: d.click_text('button', 'Sign in'), 30, 'the Sign in button')
    opened = data_home / 'opened-url'
    until(lambda: opened.exists() and opened.read_text().strip(), 20, 'the browser step')
    m = re.search(r'login\?id=([A-Za-z0-9_-]{43})', opened.read_text())
    if not m:
        raise RuntimeError('unexpected sign-in page: ' + opened.read_text())
    code = program.control('approve-desktop-sign-in', {'id': m.group(1), 'userId': user_id})['code']
    subprocess.run(['timeout', '20', program.binary, f'quorvanel-desktop://auth?id={m.group(1)}&code={code}'],
                   env=dict(os.environ, XDG_DATA_HOME=str(data_home)), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d.wait(f'return !!document.querySelector("{COMPOSER}") && document.body.innerText.includes("Seed")', 30)


OUTBOX_COUNT = """
const open = indexedDB.open('quorvanel-offline');
open.onerror = () => done(-1);
open.onsuccess = () => {
  const db = open.result;
  const request = db.transaction('outbox', 'readonly').objectStore('outbox').count();
  request.onsuccess = () => { db.close(); done(request.result); };
  request.onerror = () => { db.close(); done(-1); };
};"""

# Captures through the list's composer, one after another, each waited for until it is queued (the
# queue holds one more entry). Not until its row shows: the list draws only the rows near the
# view, so a capture's row may never be drawn, and submitting it again queued it twice; nor until
# the composer is ready again, which it is before the capture is queued.
CAPTURE = """
const [from, to, prefix] = arguments;
const input = () => document.querySelector("input[aria-label='Add a task to the list']");
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const opened = new Promise((resolve, reject) => {
  const open = indexedDB.open('quorvanel-offline');
  open.onsuccess = () => resolve(open.result);
  open.onerror = () => reject(open.error);
});
const queued = (db) => new Promise((resolve, reject) => {
  const request = db.transaction('outbox', 'readonly').objectStore('outbox').count();
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
(async () => {
  const db = await opened;
  let expected = await queued(db);
  try {
    for (let i = from; i < to; i++) {
      const title = prefix + ' ' + i;
      expected += 1;
      let taken = false;
      for (let attempt = 0; attempt < 20 && !taken; attempt++) {
        const el = input();
        if (el.value !== title) {
          set.call(el, title);
          el.dispatchEvent(new Event('input', { bubbles: true }));
          await pause(0);
        }
        el.form.requestSubmit();
        for (let wait = 0; wait < 500 && !taken; wait++) {
          await pause(10);
          taken = !input().readOnly && (await queued(db)) >= expected;
        }
      }
      if (!taken) return done({ error: 'not captured: ' + title });
    }
  } finally {
    db.close();
  }
  done({ ok: true });
})().catch((error) => done({ error: String(error) }));"""

# The service is back: the page hears the network return (as it would from the system) and the
# queue is watched until empty, from a connection of its own opened beforehand. The queue is
# counted only once the page has asked to delete as many entries as there were: a count is a
# read transaction on the queue, which the page's write transactions would wait for, so counting
# all along (countAlways, the old way) slowed down what it measured.
DRAIN = """
const [pollMs, limitMs, countAlways] = arguments;
let deletes = 0;
const del = IDBObjectStore.prototype.delete;
IDBObjectStore.prototype.delete = function (...args) {
  if (this.name === 'outbox') deletes += 1;
  return del.apply(this, args);
};
const open = indexedDB.open('quorvanel-offline');
open.onerror = () => done({ error: String(open.error) });
open.onsuccess = () => {
  const db = open.result;
  const count = () => new Promise((resolve, reject) => {
    const request = db.transaction('outbox', 'readonly').objectStore('outbox').count();
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  (async () => {
    const before = await count();
    const started = performance.now();
    window.dispatchEvent(new Event('online'));
    let left = before;
    while (left > 0 && performance.now() - started < limitMs) {
      await new Promise((resolve) => setTimeout(resolve, pollMs));
      if (countAlways || deletes >= before) left = await count();
    }
    const ms = performance.now() - started;
    IDBObjectStore.prototype.delete = del;
    db.close();
    done({ before, left, ms, startedAt: performance.timeOrigin + started });
  })().catch((error) => { db.close(); done({ error: String(error) }); });
};"""


# Where a drain's time goes (DETAIL=1). The page's database requests, per store and kind, from
# call to answer; the time each queue entry was out (from its "sending" write to its deletion),
# which is the service request through the bridge; and the main thread's busy time, from the lag
# of a zero timer. Requests overlap, so their sums are not a partition of the drain.
# Per upload, on the wall clock: when the page wrote its body (the request leaves right after) and
# when the page read its reply; the bridge object is frozen, so these two are what the page shows
# of a request whichever way the store writes the queue.
DETAIL = """
const probe = (window.__drainProbe = { db: {}, outs: 0, steps: {}, busyMs: 0, stopped: false, timeline: [] });
// Wall clock, to line the page's times up with the shell's and the service's.
const wall = (at) => performance.timeOrigin + at;
const stringify = JSON.stringify;
const parse = JSON.parse;
let out = null;
JSON.stringify = function (value, ...rest) {
  const text = stringify.call(this, value, ...rest);
  if (value && typeof value === 'object' && typeof value.mutationId === 'string' && Number.isInteger(value.revision)) {
    out = { sent: wall(performance.now()), ack: null };
    probe.timeline.push(out);
  }
  return text;
};
JSON.parse = function (...args) {
  const value = parse.apply(this, args);
  if (out && value && typeof value === 'object' && Number.isInteger(value.revision) &&
      (Array.isArray(value.batches) || Array.isArray(value.tasks))) {
    out.ack = wall(performance.now());
    out = null;
  }
  return value;
};
// Per entry sent: its "sending" write, that transaction's commit, the first request of the
// transaction that acknowledges it (issued once the reply is in, answered once that transaction
// runs), and the entry's deletion there.
const sent = new Map();
const firsts = new WeakMap();
// Transactions that took entries off the queue: each commit runs the page's live queries again.
const writers = new WeakSet();
const step = (name, ms) => { probe.steps[name] = (probe.steps[name] ?? 0) + ms; };
const wrap = (proto, kind) => {
  const original = proto[kind];
  proto[kind] = function (...args) {
    const request = original.apply(this, args);
    const store = this.objectStore ? this.objectStore.name + '.' + this.name : this.name;
    const key = store + ' ' + kind;
    const at = performance.now();
    const tx = request.transaction;
    if (tx && !firsts.has(tx)) {
      const first = { at, answered: null };
      firsts.set(tx, first);
      request.addEventListener('success', () => { first.answered = performance.now(); });
    }
    if (this.name === 'outbox' && kind === 'put' && args[0]?.state === 'sending') {
      const entry = { at, committed: null };
      sent.set(args[0].id, entry);
      tx.addEventListener('complete', () => { entry.committed = performance.now(); });
    }
    if (this.name === 'outbox' && kind === 'delete' && !writers.has(tx)) {
      writers.add(tx);
      probe.queueWrites = (probe.queueWrites ?? 0) + 1;
    }
    if (this.name === 'outbox' && kind === 'delete' && sent.has(args[0])) {
      const entry = sent.get(args[0]);
      const first = firsts.get(tx);
      if (entry.committed !== null && first?.answered) {
        probe.outs += 1;
        step('sending write to its commit', entry.committed - entry.at);
        step('commit to the acknowledgement (request, reply)', first.at - entry.committed);
        step('acknowledgement waiting to run', first.answered - first.at);
        step('acknowledgement reads', at - first.answered);
      }
      sent.delete(args[0]);
    }
    request.addEventListener('success', () => {
      const entry = (probe.db[key] ??= { n: 0, ms: 0 });
      entry.n += 1; entry.ms += performance.now() - at;
    });
    return request;
  };
};
for (const kind of ['put', 'add', 'get', 'getAll', 'delete', 'count', 'openCursor']) wrap(IDBObjectStore.prototype, kind);
for (const kind of ['get', 'getAll', 'count', 'openCursor']) wrap(IDBIndex.prototype, kind);
let last = performance.now();
const tick = () => {
  const now = performance.now();
  if (now - last > 8) probe.busyMs += now - last - 4;
  last = now;
  if (!probe.stopped) setTimeout(tick, 0);
};
setTimeout(tick, 0);
return null;"""


# The service's round trip through the bridge with the page idle: the workspace read, ten times.
BRIDGE_ROUND_TRIP = """
(async () => {
  const times = [];
  for (let i = 0; i < 10; i++) {
    const at = performance.now();
    await window.quorvDesktop.request({ id: crypto.randomUUID(), path: '/api/workspace', method: 'GET' });
    times.push(performance.now() - at);
  }
  times.sort((a, b) => a - b);
  done(times[5]);
})().catch((error) => done(String(error)));"""


def timed_binary(program, data_home):
    """The program started with the shell timing shim preloaded (DETAIL): a wrapper and the file
    the shim writes."""
    shim = data_home / 'shell_timing.so'
    subprocess.run(['cc', '-O2', '-shared', '-fPIC', '-o', str(shim), str(HERE / 'shell_timing.c'), '-ldl', '-lpthread'], check=True)
    times = data_home / 'shell-times'
    wrapper = data_home / 'quorvanel-timed'
    wrapper.write_text(f"#!/bin/sh\nLD_PRELOAD='{shim}' QUORV_DRAIN_SHELL_TIMES='{times}' exec '{program.binary}' \"$@\"\n")
    wrapper.chmod(0o700)
    return str(wrapper), times


def main_threads(app):
    """Per process of the app (the shell, the engine's web and network processes): its main thread's
    time on a CPU and time ready but waiting for one, in ms so far (the kernel's schedstat). A
    bridge crossing waits for the receiving side's main thread, so these say whether the crossings
    wait for work on those threads or for the machine."""
    times = {}
    for pid in [app] + descendants(app):
        try:
            name = 'shell' if pid == app else name_of(pid)
            on_cpu, waiting, _ = (int(v) for v in Path(f'/proc/{pid}/schedstat').read_text().split())
        except (OSError, ValueError):
            continue
        times[f'{name} {pid}'] = (on_cpu / 1e6, waiting / 1e6)
    return times


def print_main_threads(before, after, drain_ms):
    print(f'    main threads during the drain ({drain_ms:.0f} ms):')
    for key, (on_cpu, waiting) in after.items():
        if key in before:
            print(f'      {key:28} {on_cpu - before[key][0]:6.0f} ms on a CPU, '
                  f'{waiting - before[key][1]:6.0f} ms waiting for one')


def tail_from(path, offset):
    if not path or not Path(path).exists():
        return ''
    with open(path) as f:
        f.seek(offset)
        return f.read()


def size_of(path):
    return Path(path).stat().st_size if path and Path(path).exists() else 0


# Per upload, in order: where its cycle (one send of the page to the next) goes.
SPLIT = [
    ('page -> shell (bridge, invoke to the command)', 'sent', 'in'),
    ('shell: command to libcurl (proxy, gate, cookies)', 'in', 'curl'),
    ('libcurl to the service (send)', 'curl', 'arrived'),
    ("service's own time", 'arrived', 'finished'),
    ('service to libcurl (reply read)', 'finished', 'done'),
    ('shell: reply to the answer (cookies, keyring, GTK)', 'done', 'out'),
    ('shell -> page (bridge, reply read by the store)', 'out', 'ack'),
    ('page: reply read to the next send (store)', 'ack', 'next'),
]


def print_split(timeline, shell_text, service_text, drain_ms, started_at):
    """The per-upload split from the page's, the shell's and the service's wall clock times, and
    the drain's time outside the uploads: before the first, after the last reply until the queue
    was seen empty, and the page's stops between a reply and the next upload."""
    events = {}
    for line in shell_text.splitlines():
        name, at = line.split()
        events.setdefault(name, []).append(float(at))
    served = sorted((json.loads(line) for line in service_text.splitlines()), key=lambda r: r['arrived'])
    uploads = [r for r in served if r['path'].endswith('/actions')]
    n = min(len(timeline), len(events.get('in', [])), len(events.get('curl', [])), len(events.get('done', [])),
            len(uploads))
    outs = events.get('out', [])
    rows = []
    for i in range(n):
        done = events['done'][i]
        out = next((t for t in outs if t >= done), None)
        if out is None:
            break
        rows.append({'sent': timeline[i]['sent'], 'in': events['in'][i], 'curl': events['curl'][i],
                     'arrived': uploads[i]['arrived'], 'finished': uploads[i]['finished'], 'done': done, 'out': out,
                     'ack': timeline[i]['ack'],
                     'next': timeline[i + 1]['sent'] if i + 1 < len(timeline) else None})
    counts = (f"{len(timeline)} sent by the page, {len(events.get('in', []))} reached the shell, "
              f"{len(uploads)} served, {len(served) - len(uploads)} other requests served")
    print(f'    split per upload, wall clock ({counts}):')
    if not rows:
        print('      nothing to line up: ' + ', '.join(f'{k} {len(v)}' for k, v in events.items()))
    total = 0.0
    for name, start, end in SPLIT:
        spans = [r[end] - r[start] for r in rows if r[end] is not None and r[start] is not None]
        if spans:
            mean = statistics.mean(spans)
            total += mean
            print(f'      {name:52} {mean:6.2f} ms (median {statistics.median(spans):5.2f})')
    print(f"      {'one cycle, the sum':52} {total:6.2f} ms; drain / uploads {drain_ms / max(n, 1):.2f} ms")
    print(f"      keyring writes {len(events.get('keyring', []))}, state files written {len(events.get('file', []))}"
          ' during the drain')
    if not timeline or timeline[-1]['ack'] is None:
        return None
    # A stop: a reply that waited for longer than one cycle before the next upload left.
    gaps = [timeline[i + 1]['sent'] - timeline[i]['ack'] for i in range(len(timeline) - 1)
            if timeline[i]['ack'] is not None]
    stops = [g for g in gaps if g > total]
    # An attempt still backing off from the outage may have left just before the service's return.
    first = next((t['sent'] for t in timeline if t['sent'] >= started_at), timeline[0]['sent'])
    outside = {'first upload': first - started_at,
               'after the last reply': started_at + drain_ms - timeline[-1]['ack'], 'stops': sum(stops)}
    print(f"      first upload {outside['first upload']:.0f} ms after the service's return; queue seen empty "
          f"{outside['after the last reply']:.0f} ms after the last reply; {len(stops)} stops of the page "
          f"between a reply and the next upload, {sum(stops):.0f} ms (the longest {max(stops, default=0):.0f} ms)")
    return outside


# Per program and queue length, the drain's time outside the uploads in each run (DETAIL).
OUTSIDE = {}


def measure(program, size, label, detail=False, page=None, listed=1, count_always=False, settle_s=6.0):
    """One drain of `size` queued captures onto a list of `listed` tasks; answers its time in ms."""
    user = program.control('create-user', {'name': 'Bench', 'email': f'{label}@example.test'})['id']
    # A mutation adds at most 200 tasks: the setup, then captures, make the list.
    titles = ['Seed'] + [f'Listed {i}' for i in range(1, listed)]
    program.control('apply-action', {'accountId': user,
                                     'action': {'kind': 'setup', 'timezone': 'UTC', 'titles': titles[:200]}})
    for first in range(200, listed, 200):
        program.control('apply-action', {'accountId': user,
                                         'action': {'kind': 'capture', 'titles': titles[first:first + 200]}})
    subprocess.run(['secret-tool', 'clear', 'service', program.identifier, 'account', 'session'], check=False)
    data_home = Path(tempfile.mkdtemp(prefix='quorv-drain-'))
    register_recording_browser(data_home)
    binary, shell_times = timed_binary(program, data_home) if detail else (program.binary, None)
    d = SignedInDriver(binary, str(data_home))
    try:
        d.cmd('POST', '/timeouts', {'script': 900_000})
        sign_in(d, program, data_home, user)
        until(lambda: d.js_async(OUTBOX_COUNT) == 0, 30, 'the first sync')

        # The service unreachable: every API request loses its connection.
        program.control('fail', {'path': '^/api/', 'times': None, 'drop': True})
        started = time.time()
        for first in range(0, size, 2):  # in slices: a WebDriver call must answer within a minute
            queued = d.js_async(CAPTURE, first, min(first + 2, size), label)
            if 'error' in queued:
                raise RuntimeError(queued['error'])
        if detail:
            print(f'  queued {size} in {time.time() - started:.1f} s')
        # Let an upload attempt that was out when the last capture landed fail and back off, and let
        # the page come to rest: the captures scrolled the list, and the engine's overlay scrollbar
        # then fades out over some seconds, painting every frame on the page's and the shell's main
        # threads, which is no part of a drain after the network returns.
        time.sleep(settle_s)
        queued = d.js_async(OUTBOX_COUNT)
        if queued != size:
            raise RuntimeError(f'expected {size} queued entries, found {queued}')
        sent_before = len(program.control('requests'))

        if detail:
            d.js(DETAIL)
        if page:
            d.wait(f"return !!document.querySelector('a[href$=\"{page}\"]')")
            d.js(f"document.querySelector('a[href$=\"{page}\"]').click()")
            d.wait(f"return location.pathname.endsWith('{page}')")
            time.sleep(1)
        shell_from, service_from = size_of(shell_times), size_of(program.service_times)
        threads_before = main_threads(d.app_pid()) if detail else {}
        program.control('clear-faults')
        result = d.js_async(DRAIN, 20, 300_000, count_always)
        threads_after = main_threads(d.app_pid()) if detail else {}
        if 'error' in result or result['left'] != 0:
            raise RuntimeError(f'the queue did not drain: {result}')
        titles = [t['title'] for t in program.control('workspace', {'accountId': user})['tasks']]
        missing = [i for i in range(size) if f'{label} {i}' not in titles]
        if missing or len(titles) != size + listed:
            raise RuntimeError(f'the service holds {len(titles)} tasks, {len(missing)} of the queued missing')
        if detail:
            probe = d.js('window.__drainProbe.stopped = true; return window.__drainProbe')
            print(f"  detail: {result['ms']:.0f} ms; main thread busy {probe['busyMs']:.0f} ms; "
                  f"{probe.get('queueWrites', 0)} transactions took entries off the queue; "
                  f"per entry ({probe['outs']} timed):")
            for name, ms in probe['steps'].items():
                print(f"    {name:48} {ms / max(probe['outs'], 1):6.1f} ms")
            for key, v in sorted(probe['db'].items(), key=lambda kv: -kv[1]['ms']):
                print(f"    {key:32} {v['n']:5d} requests {v['ms']:8.0f} ms")
            outside = print_split(probe['timeline'], tail_from(shell_times, shell_from),
                                  tail_from(program.service_times, service_from), result['ms'], result['startedAt'])
            if outside:
                OUTSIDE.setdefault((program.name, size), []).append(outside)
            print_main_threads(threads_before, threads_after, result['ms'])
            rtt = d.js_async(BRIDGE_ROUND_TRIP)
            print(f"    workspace read through the bridge, page idle: {rtt} ms")
        requests = program.control('requests')[sent_before:]
        uploads = sum(1 for r in requests if 'actions' in r['path'])
        return result['ms'], uploads, len(requests) - uploads
    finally:
        d.close()
        shutil.rmtree(data_home, ignore_errors=True)


def load_average():
    with open('/proc/loadavg') as f:
        return f.read().split()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', action='append', required=True, help='name=path to an end-to-end binary')
    parser.add_argument('--sizes', default='100,300')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--detail', action='store_true', help='where the time goes: requests and transactions')
    parser.add_argument('--tasks', type=int, default=1, help='tasks on the list before the captures')
    parser.add_argument('--count-always', action='store_true',
                        help='count the queue every poll from the start (the old way, which slows the drain)')
    parser.add_argument('--settle', type=float, default=6.0,
                        help='seconds from the last capture to the service\'s return (1 was the old way, which '
                             'drained while the list\'s scrollbar faded out)')
    parser.add_argument('--page', help='the page the app shows while it drains (its path, e.g. /more); the list by default')
    args = parser.parse_args()
    programs = [Program(*p.split('=', 1)) for p in args.program]
    sizes = [int(s) for s in args.sizes.split(',')]
    times = {(p.name, s): [] for p in programs for s in sizes}
    loads = []
    try:
        # Builds made for one port and CA folder share one service (copies of one build, say).
        services = {}
        for p in programs:
            shared = services.setdefault((p.port, p.service_dir), p)
            if shared is p:
                p.start_service(p.service_dir / 'bench-service-times.jsonl' if args.detail else None)
            else:
                p.service, p.token, p.tls = None, shared.token, shared.tls
                p.service_times = shared.service_times
        for run in range(args.runs):
            for size in sizes:
                for p in programs:
                    loads.append(float(load_average()))
                    ms, uploads, others = measure(p, size, f'{p.name}-{size}-{run}', args.detail, args.page, args.tasks,
                                                     args.count_always, args.settle)
                    times[(p.name, size)].append(ms)
                    print(f'  run {run + 1}, {p.name:>5}, {size:4d} queued: {ms:8.0f} ms '
                          f'({uploads} uploads, {others} other requests; load {loads[-1]:.1f})', flush=True)
    finally:
        for p in programs:
            p.stop_service()

    print(f'\nmedians over {args.runs} runs (load average {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores)')
    print(f'{"":>6} {"queued":>7} {"drain":>10} {"per entry":>10} {"min":>8} {"max":>8}')
    for p in programs:
        per_entry = []
        for size in sizes:
            runs = times[(p.name, size)]
            med = statistics.median(runs)
            per_entry.append(med / size)
            print(f'{p.name:>6} {size:7d} {med:8.0f} ms {med / size:7.2f} ms {min(runs):6.0f} ms {max(runs):6.0f} ms')
        for size in sizes:
            runs = OUTSIDE.get((p.name, size))
            if runs:
                print(f'{p.name:>6} {size:7d} outside the uploads, medians: ' + ', '.join(
                    f'{k} {statistics.median(r[k] for r in runs):.0f} ms' for k in runs[0]))
        if len(sizes) > 1:
            print(f'{"":>6} per-entry growth {sizes[0]} -> {sizes[-1]}: {per_entry[-1] / per_entry[0]:.2f}x'
                  ' (1.00x is linear)')


if __name__ == '__main__':
    main()
