#!/usr/bin/env python3
"""One action on a long list, through the real desktop binary: the app, signed in to the dev service
on loopback, pulls a list of N tasks; with the service then unreachable (the actions stay queued, as
offline), it captures a task, then, scrolled to the middle of the list, crosses off a row in sight,
opens another's details and renames it there, again and again. Each is timed inside the page, from
the submit (or the control's activation) to the frame after the change shows (the row's new state,
the details' focused title field), so the WebDriver round trips and this script's checks are not in
the figure.

Programs given together run at the same time, each with its own dev service, so both see the same
machine. Run it through bench/list/run, which gives it a display, a D-Bus session and a keyring.
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path



def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, Path(__file__).resolve().parents[1] / path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


drain = _load('drain_drive', 'drain/drive.py')
focus = _load('focus_drive', 'focus/drive.py')

# The page's stopwatch. `act` starts the action; each of `holds` is timed from just before it to a
# task queued from the first animation frame in which that check is true (that frame then paints the
# change). (Spliced in as text: the page's content policy refuses to compile strings.)
STOPWATCH = """
const act = () => { ACT };
const holds = [HOLDS];
const times = holds.map(() => null);
const start = performance.now();
window.__listProbe?.begin(holds);
act();
const frame = () => {
  holds.forEach((check, i) => {
    if (times[i] !== null || !check()) return;
    times[i] = -1;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      times[i] = performance.now() - start;
      if (times.every((t) => t !== null && t >= 0)) done(times);
    };
    channel.port2.postMessage(null);
  });
  if (times.some((t) => t === null)) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""

# Where an action's time goes (DETAIL=1), installed once per page. While an action is timed: each
# database transaction (its kind, its first request made and answered, so how long it waited to run,
# when it finished, how many records its requests answered); the first time each check held
# in the document (run after every change to it, before any frame); and each animation frame, with
# the time from its callbacks to a task queued from them (the frame's style, layout and paint).
PROBE = """
const probe = (window.__listProbe = { on: false, start: 0, txs: [], frames: [], inDom: [], holds: [] });
const now = () => performance.now() - probe.start;
const txOf = new WeakMap();
// The store's database layer binds the connection's transaction method as it opens, so a
// transaction is seen from its first request: "opened" is when that was made.
const infoOf = (tx) => {
  let info = txOf.get(tx);
  if (!info && tx && probe.on) {
    info = { mode: tx.mode, opened: now(), first: null, done: null, records: 0, requests: 0 };
    probe.txs.push(info);
    txOf.set(tx, info);
    const end = () => { info.done = now(); };
    tx.addEventListener('complete', end);
    tx.addEventListener('abort', end);
  }
  return info;
};
const wrap = (proto, kind) => {
  const original = proto[kind];
  proto[kind] = function (...args) {
    const request = original.apply(this, args);
    const info = infoOf(request.transaction);
    if (info) {
      info.requests += 1;
      request.addEventListener('success', () => {
        if (info.first === null) info.first = now();
        const result = request.result;
        info.records += Array.isArray(result) ? result.length : result ? 1 : 0;
      });
    }
    return request;
  };
};
for (const kind of ['put', 'add', 'get', 'getAll', 'getAllKeys', 'delete', 'count', 'openCursor']) wrap(IDBObjectStore.prototype, kind);
for (const kind of ['get', 'getAll', 'getAllKeys', 'count', 'openCursor']) wrap(IDBIndex.prototype, kind);
new MutationObserver(() => {
  if (!probe.on) return;
  probe.holds.forEach((check, i) => { if (probe.inDom[i] === null && check()) probe.inDom[i] = now(); });
}).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
const frame = () => {
  if (probe.on) {
    const entry = { at: now(), rendered: null };
    probe.frames.push(entry);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { entry.rendered = now(); };
    channel.port2.postMessage(null);
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
probe.begin = (holds) => {
  Object.assign(probe, { on: true, start: performance.now(), txs: [], frames: [], holds, inDom: holds.map(() => null) });
};
probe.take = () => {
  probe.on = false;
  return { txs: probe.txs, frames: probe.frames, inDom: probe.inDom };
};
return null;"""

SET_COMPOSER = """
const input = document.querySelector("input[aria-label='Add a task to the list']");
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, %s);
input.dispatchEvent(new Event('input', { bubbles: true }));"""

FOCUS_COMPOSER = "document.querySelector(\"input[aria-label='Add a task to the list']\").focus();"

SUBMIT = "document.querySelector(\"input[aria-label='Add a task to the list']\").form.requestSubmit();"

# A keyboard activation (detail 0) is what crosses from the handle.
CROSS = """document.querySelector('button[aria-label=%s]')
  .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 0 }));"""


# Opens a row's details from its title button, as a keyboard activation would.
OPEN_DETAILS = """document.querySelector('li[data-task-id] button[aria-label=%s]')
  .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 0 }));"""

TITLE_FIELD = "input[aria-label='Task title']"

SET_TITLE = """
const input = document.querySelector("%s");
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, %%s);
input.dispatchEvent(new Event('input', { bubbles: true }));""" % TITLE_FIELD

SAVE_DETAILS = 'document.querySelector("%s").form.requestSubmit();' % TITLE_FIELD

# The open rows of the original list wholly in sight above the composer, top first.
ROWS_IN_SIGHT = """
const limit = document.querySelector("input[aria-label='Add a task to the list']").getBoundingClientRect().top;
return Array.from(document.querySelectorAll('li[data-task-id] button[aria-label^="Cross off: Listed"]'))
  .filter((button) => {
    const box = button.closest('li').getBoundingClientRect();
    return box.top >= 0 && box.bottom <= limit;
  })
  .map((button) => button.getAttribute('aria-label').slice('Cross off: '.length));"""

# All N rows are in the list: in the document, or counted by the rows that are.
LISTED = """return document.querySelectorAll('li[data-task-id]').length >= %d ||
  Number(document.querySelector('li[data-task-id][aria-setsize]')?.getAttribute('aria-setsize')) >= %d"""


def js_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def shows(label, extra=''):
    return f"return !!document.querySelector('li[data-task-id] button[aria-label={js_string(label)}]{extra}')"


def split(probe, painted):
    """One action's probe, up to its painted frame, in a few figures (ms from the action)."""
    before = [t for t in probe['txs'] if t['opened'] < painted]
    writes = [t for t in before if t['mode'] == 'readwrite']
    reads = [t for t in before if t['mode'] != 'readwrite']
    frames = [f for f in probe['frames'] if f['at'] < painted and f['rendered'] is not None]
    renders = [f['rendered'] - f['at'] for f in frames]
    done = [t['done'] for t in writes if t['done'] is not None]
    return {
        'write opened': writes[0]['opened'] if writes else None,
        'write ran': writes[0]['first'] if writes and writes[0]['first'] is not None else None,
        'write done': max(done) if done else None,
        'writes': len(writes),
        'reads': len(reads),
        'records read': sum(t['records'] for t in reads),
        'in document': probe['inDom'][0],
        'painted': painted,
        'frames': len(frames),
        'rendering': sum(renders),
        'longest frame': max(renders, default=0),
    }


def timed(d, act, *holds):
    checks = ', '.join(f'() => {{ {h} }}' for h in holds)
    ms = d.js_async(STOPWATCH.replace('ACT', act).replace('HOLDS', checks))
    if not isinstance(ms, list) or not all(isinstance(t, (int, float)) for t in ms):
        raise RuntimeError(f'the stopwatch answered {ms!r}')
    return ms if len(ms) > 1 else ms[0]


def signed_in(program, tasks, label, engine_log=None):
    """The app signed in to a list of `tasks` tasks, which it has pulled, and then offline (every API
    request loses its connection, so the actions stay queued): its driver and data folder."""
    user = program.control('create-user', {'name': 'Bench', 'email': f'{label}@example.test'})['id']
    titles = ['Seed'] + [f'Listed {i}' for i in range(1, tasks)]
    program.control('apply-action', {'accountId': user,
                                     'action': {'kind': 'setup', 'timezone': 'UTC', 'titles': titles[:200]}})
    for first in range(200, tasks, 200):  # a mutation adds at most 200 tasks
        program.control('apply-action', {'accountId': user,
                                         'action': {'kind': 'capture', 'titles': titles[first:first + 200]}})
    data_home = Path(tempfile.mkdtemp(prefix='quorv-list-'))
    drain.register_recording_browser(data_home)
    d = drain.SignedInDriver(program.binary, str(data_home), engine_log)
    try:
        d.cmd('POST', '/timeouts', {'script': 300_000})
        try:
            drain.sign_in(d, program, data_home, user)
        except RuntimeError as error:  # a long list takes a while to arrive: wait on for it
            if 'timed out waiting for' not in str(error):
                raise
            d.wait(f"return !!document.querySelector(\"{drain.COMPOSER}\") && document.body.innerText.includes('Seed')", 600)
        drain.until(lambda: d.js_async(drain.OUTBOX_COUNT) == 0, 60, 'the first sync')
        d.wait(LISTED % (tasks, tasks), 600)
        program.control('fail', {'path': '^/api/', 'times': None, 'drop': True})
        time.sleep(1)
    except BaseException:
        d.close()
        shutil.rmtree(data_home, ignore_errors=True)
        raise
    return d, data_home


def session(program, tasks, runs, label, results, screenshot=None, splits=None):
    d, data_home = signed_in(program, tasks, label)
    try:
        if splits is not None:
            d.js(PROBE)

        def probed(name, run, ms):
            if splits is not None:
                taken = d.js('return window.__listProbe.take()')
                if run > 0:
                    splits.setdefault(name, []).append(split(taken, ms))
        for run in range(runs + 1):  # the first round warms up and is not counted
            title = f'Captured {label} {run}'
            # Into the composer first, as a user clicks or presses N before typing: the details
            # dialog of the last round took the focus.
            d.js(FOCUS_COMPOSER)
            time.sleep(0.3)
            typing = timed(d, SET_COMPOSER % js_string(title),
                           f"return document.querySelector(\"input[aria-label='Add a task to the list']\").value === {js_string(title)}")
            capture = timed(d, SUBMIT, shows(title))
            probed('capture', run, capture)
            time.sleep(0.3)
            # To the middle of the list, by hand: the rows acted on are those in sight there.
            d.js('window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) * arguments[0])',
                 0.4 + 0.02 * run)
            time.sleep(0.5)
            in_sight = d.js(ROWS_IN_SIGHT)
            if len(in_sight) < 2:
                raise RuntimeError(f'only {in_sight!r} in sight in the middle of the list')
            target, renamed = in_sight[0], in_sight[-1]
            cross = timed(d, CROSS % js_string(f'Cross off: {target}'),
                          shows(f'Cross off again to delete: {target}', ':not([aria-busy])'))
            probed('cross', run, cross)
            time.sleep(0.3)
            details = timed(d, OPEN_DETAILS % js_string(renamed),
                            f'return document.activeElement?.matches("{TITLE_FIELD}")')
            probed('details', run, details)
            new_title = f'Renamed {label} {run}'
            d.js(SET_TITLE % js_string(new_title))
            time.sleep(0.2)
            rename, closed = timed(d, SAVE_DETAILS, shows(new_title),
                                   "return !document.querySelector('[role=dialog]')")
            probed('rename', run, rename)
            if run > 0:
                for name, ms in (('type', typing), ('capture', capture), ('cross', cross), ('details', details),
                                 ('rename', rename), ('closed', closed)):
                    results[name].append(ms)
            time.sleep(0.3)
        if screenshot:  # the middle of the list, scrolled to, as drawn
            d.js('window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) / 2)')
            time.sleep(1)
            subprocess.run(['import', '-window', 'root', screenshot], check=False)
    finally:
        d.close()
        shutil.rmtree(data_home, ignore_errors=True)


SOAK_BLOCKS = 3

# Closes the open details as a click on its Cancel would.
CANCEL_DETAILS = """[...document.querySelectorAll('[role=dialog] button')]
  .find((button) => button.textContent.trim() === 'Cancel').click();"""


def soak(program, tasks, openings, label):
    """Opens a row's details and closes them (Cancel) `openings` times, in blocks: the main web
    process's memory 2 s after each block, and the engine's collections of the JavaScript heap (so
    growth the next full collection takes back shows apart from memory the page never gets back)."""
    log = Path(tempfile.mkstemp(prefix='quorv-list-engine-', suffix='.log')[1])
    d, data_home = signed_in(program, tasks, label, str(log))
    lines = []
    try:
        d.js('window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) * 0.4)')
        time.sleep(1)
        rows = d.js(ROWS_IN_SIGHT)
        web = focus.main_web_process(d)

        def cycle(i):
            d.js(OPEN_DETAILS % js_string(rows[i % len(rows)]))
            d.wait(f'return document.activeElement?.matches("{TITLE_FIELD}") && '
                   '!!document.querySelector("[role=dialog] [contenteditable]")', 10)
            d.js(CANCEL_DETAILS)
            d.wait("return !document.querySelector('[role=dialog]')", 10)

        def memory():
            time.sleep(2)
            rollup = focus.rollup_kib(web)
            return rollup.get('Pss', 0) / 1024, rollup.get('Anonymous', 0) / 1024

        for i in range(3):  # the editor's code loaded, as after a first use
            cycle(i)
        start = memory()
        lines.append(f'{label}: 0 openings, PSS {start[0]:.1f} MiB, anonymous {start[1]:.1f} MiB')
        done = 0
        for _ in range(SOAK_BLOCKS):
            for _ in range(max(1, openings // SOAK_BLOCKS)):
                cycle(done)
                done += 1
            pss, anonymous = memory()
            lines.append(f'{label}: {done} openings, PSS {pss:.1f} MiB (+{pss - start[0]:.1f}), '
                         f'anonymous {anonymous:.1f} MiB (+{anonymous - start[1]:.1f})')
        lines.append(f'{label}: {focus.js_heap_report(log)}')
    finally:
        d.close()
        shutil.rmtree(data_home, ignore_errors=True)
        log.unlink(missing_ok=True)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', action='append', required=True, help='name=path to an end-to-end binary')
    parser.add_argument('--tasks', default='2000', help='list lengths, e.g. 300,2000')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--screenshot', help='a folder for a picture of each list after its runs')
    parser.add_argument('--detail', action='store_true', help='where each action\'s time goes, to its painted frame')
    parser.add_argument('--soak', type=int, help='instead: the web process\'s memory over this many openings '
                        'of a row\'s details')
    args = parser.parse_args()
    programs = [drain.Program(*p.split('=', 1)) for p in args.program]
    sizes = [int(s) for s in args.tasks.split(',')]
    if args.soak:
        for n in sizes:
            for p in programs:  # one after another: each alone on the machine
                p.start_service()
                try:
                    print('\n'.join(soak(p, n, args.soak, f'{p.name}-{n}')), flush=True)
                finally:
                    p.stop_service()
        return
    columns = ('type', 'capture', 'cross', 'details', 'rename', 'closed')
    results = {(p.name, n): {c: [] for c in columns} for p in programs for n in sizes}
    splits = {(p.name, n): {} for p in programs for n in sizes} if args.detail else None
    loads = []
    errors = []
    for n in sizes:
        # A service of its own for each list: a second sign-in to the same one never showed its list.
        try:
            for p in programs:
                p.start_service()
            loads.append(drain.load_average())

            def one(p, n=n):
                try:
                    shot = args.screenshot and os.path.join(args.screenshot, f'{p.name}-{n}.png')
                    session(p, n, args.runs, f'{p.name}-{n}', results[(p.name, n)], shot,
                            splits and splits[(p.name, n)])
                except Exception as error:  # reported after the others finish
                    detail = error.read().decode(errors='replace')[:500] if hasattr(error, 'read') else ''
                    errors.append(f'{p.name}, {n} tasks: {error} {detail}')
            threads = [threading.Thread(target=one, args=(p,)) for p in programs]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            loads.append(drain.load_average())
        finally:
            for p in programs:
                p.stop_service()
    for error in errors:
        print('error:', error)
    print(f'medians over {args.runs} runs, in the page, to the painted frame '
          f'(load average {min(map(float, loads)):.1f}-{max(map(float, loads)):.1f} on {os.cpu_count()} cores)')
    print('details: to the focused title field; rename: Save to the row\'s new title; closed: Save to the '
          'dialog gone')
    print(f'{"":>6} {"tasks":>6} ' + ' '.join(f'{c:>9}' for c in columns) +
          '   (each run: capture / cross / details / rename)')
    for n in sizes:
        for p in programs:
            r = results[(p.name, n)]
            if not r['capture']:
                continue
            med = {k: statistics.median(v) for k, v in r.items()}
            each = ' '.join('/'.join(f'{x:.0f}' for x in xs)
                            for xs in zip(r['capture'], r['cross'], r['details'], r['rename']))
            print(f'{p.name:>6} {n:6d} ' + ' '.join(f'{med[c]:6.0f} ms' for c in columns) + f'   {each}')
    if splits:
        print_splits(splits)


def print_splits(splits):
    """Medians of each action's split (DETAIL), in ms from the action but for the counts."""
    print('where the time goes, medians: the first write transaction\'s first request made / answered, the '
          'last write done; write and read transactions opened before the paint, the records the reads answered; '
          'the change in the document; painted; frames drawn before it, their rendering summed and the longest')
    fields = ('write opened', 'write ran', 'write done', 'writes', 'reads', 'records read', 'in document',
              'painted', 'frames', 'rendering', 'longest frame')
    heads = ('opened', 'ran', 'done', 'writes', 'reads', 'records', 'in doc', 'painted', 'frames', 'render',
             'longest')
    print(f'{"":>6} {"tasks":>6} {"action":>8} ' + ' '.join(f'{h:>8}' for h in heads))
    for (name, n), actions in splits.items():
        for action, runs in actions.items():
            cells = []
            for field in fields:
                values = [r[field] for r in runs if r[field] is not None]
                cells.append(f'{statistics.median(values):8.0f}' if values else f'{"-":>8}')
            print(f'{name:>6} {n:6d} {action:>8} ' + ' '.join(cells))


if __name__ == '__main__':
    main()
