#!/usr/bin/env python3
"""One action on a long list, through the real desktop binary: the app, signed in to the dev service
on loopback, pulls a list of N tasks; with the service then unreachable (the actions stay queued, as
offline), it captures a task and crosses one off, again and again. Each is timed inside the page,
from the submit (or the handle's activation) to the frame after the row shows the change, so the
WebDriver round trips and this script's checks are not in the figure.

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

_spec = importlib.util.spec_from_file_location('drain_drive', Path(__file__).resolve().parents[1] / 'drain' / 'drive.py')
drain = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(drain)

# The page's stopwatch. `act` starts the action; the time runs from just before it to a task queued
# from the first animation frame in which `holds` is true (that frame then paints the change).
# (Spliced in as text: the page's content policy refuses to compile strings.)
STOPWATCH = """
const act = () => { ACT };
const holds = () => { HOLDS };
const start = performance.now();
act();
const frame = () => {
  if (!holds()) return requestAnimationFrame(frame);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => done(performance.now() - start);
  channel.port2.postMessage(null);
};
requestAnimationFrame(frame);
"""

SET_COMPOSER = """
const input = document.querySelector("input[aria-label='Add a task to the list']");
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, %s);
input.dispatchEvent(new Event('input', { bubbles: true }));"""

SUBMIT = "document.querySelector(\"input[aria-label='Add a task to the list']\").form.requestSubmit();"

# A keyboard activation (detail 0) is what crosses from the handle.
CROSS = """document.querySelector('button[aria-label=%s]')
  .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 0 }));"""


def js_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def shows(label, extra=''):
    return f"return !!document.querySelector('li[data-task-id] button[aria-label={js_string(label)}]{extra}')"


def timed(d, act, holds):
    ms = d.js_async(STOPWATCH.replace('ACT', act).replace('HOLDS', holds))
    if not isinstance(ms, (int, float)):
        raise RuntimeError(f'the stopwatch answered {ms!r}')
    return ms


def session(program, tasks, runs, label, results, screenshot=None):
    user = program.control('create-user', {'name': 'Bench', 'email': f'{label}@example.test'})['id']
    titles = ['Seed'] + [f'Listed {i}' for i in range(1, tasks)]
    program.control('apply-action', {'accountId': user,
                                     'action': {'kind': 'setup', 'timezone': 'UTC', 'titles': titles[:200]}})
    for first in range(200, tasks, 200):  # a mutation adds at most 200 tasks
        program.control('apply-action', {'accountId': user,
                                         'action': {'kind': 'capture', 'titles': titles[first:first + 200]}})
    data_home = Path(tempfile.mkdtemp(prefix='quorv-list-'))
    drain.register_recording_browser(data_home)
    d = drain.SignedInDriver(program.binary, str(data_home))
    try:
        d.cmd('POST', '/timeouts', {'script': 300_000})
        try:
            drain.sign_in(d, program, data_home, user)
        except RuntimeError as error:  # a long list takes a while to arrive: wait on for it
            if 'timed out waiting for' not in str(error):
                raise
            d.wait(f"return !!document.querySelector(\"{drain.COMPOSER}\") && document.body.innerText.includes('Seed')", 180)
        drain.until(lambda: d.js_async(drain.OUTBOX_COUNT) == 0, 60, 'the first sync')
        d.wait(f"return document.querySelectorAll('li[data-task-id]').length >= {tasks}", 120)
        # Offline from here: every API request loses its connection, the actions stay queued.
        program.control('fail', {'path': '^/api/', 'times': None, 'drop': True})
        time.sleep(1)
        for run in range(runs + 1):  # the first round warms up and is not counted
            title = f'Captured {label} {run}'
            typing = timed(d, SET_COMPOSER % js_string(title),
                           f"return document.querySelector(\"input[aria-label='Add a task to the list']\").value === {js_string(title)}")
            capture = timed(d, SUBMIT, shows(title))
            target = f'Listed {tasks // 2 + run}'
            cross = timed(d, CROSS % js_string(f'Cross off: {target}'),
                          shows(f'Cross off again to delete: {target}', ':not([aria-busy])'))
            if run > 0:
                for name, ms in (('type', typing), ('capture', capture), ('cross', cross)):
                    results[name].append(ms)
            time.sleep(0.3)
        if screenshot:  # the middle of the list, scrolled to, as drawn
            d.js("document.querySelector('li[data-task-id]:nth-of-type(' + arguments[0] + ')')"
                 ".scrollIntoView({ block: 'center' })", tasks // 2)
            time.sleep(1)
            subprocess.run(['import', '-window', 'root', screenshot], check=False)
    finally:
        d.close()
        shutil.rmtree(data_home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--program', action='append', required=True, help='name=path to an end-to-end binary')
    parser.add_argument('--tasks', default='2000', help='list lengths, e.g. 300,2000')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--screenshot', help='a folder for a picture of each list after its runs')
    args = parser.parse_args()
    programs = [drain.Program(*p.split('=', 1)) for p in args.program]
    sizes = [int(s) for s in args.tasks.split(',')]
    results = {(p.name, n): {'type': [], 'capture': [], 'cross': []} for p in programs for n in sizes}
    loads = []
    errors = []
    try:
        for p in programs:
            p.start_service()
        for n in sizes:
            loads.append(drain.load_average())

            def one(p, n=n):
                try:
                    shot = args.screenshot and os.path.join(args.screenshot, f'{p.name}-{n}.png')
                    session(p, n, args.runs, f'{p.name}-{n}', results[(p.name, n)], shot)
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
    print(f'{"":>6} {"tasks":>6} {"type":>9} {"capture":>9} {"cross":>9}   (each run: capture / cross)')
    for n in sizes:
        for p in programs:
            r = results[(p.name, n)]
            if not r['capture']:
                continue
            med = {k: statistics.median(v) for k, v in r.items()}
            each = ' '.join(f'{c:.0f}/{x:.0f}' for c, x in zip(r['capture'], r['cross']))
            print(f'{p.name:>6} {n:6d} {med["type"]:6.0f} ms {med["capture"]:6.0f} ms {med["cross"]:6.0f} ms   {each}')


if __name__ == '__main__':
    main()
