#!/usr/bin/env python3
"""Focus-screen benchmark: the real binary under WebKitWebDriver, driven as a user would.

  cpu     the web processes' CPU over an idle window on the focus screen (a pass in focus)
  soak    the process tree's memory (PSS and private) after start and after minutes of scripted use
          (crossing off, More to do, Done, pausing, the mini-focus panel shown and answered from),
          and the CPU time each process spent on that use

Run it through bench/focus/run, which gives it a display, a D-Bus session and fresh data folders.
"""
import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

TICKS = os.sysconf('SC_CLK_TCK')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, binary, data_home, engine_log=None):
        """engine_log: a file for what the app and its engine print, with the engine's collections logged."""
        self.port = free_port()
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        if engine_log:
            env['JSC_logGC'] = '1'
        with open(engine_log or os.devnull, 'w') as err:
            self.proc = subprocess.Popen(['WebKitWebDriver', f'--port={self.port}', '--host=127.0.0.1'],
                                         env=env, stdout=subprocess.DEVNULL, stderr=err,
                                         start_new_session=True)
        deadline = time.time() + 15
        while True:
            try:
                self._http('GET', '/status')
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError('WebKitWebDriver did not answer')
                time.sleep(0.05)
        caps = {'capabilities': {'alwaysMatch': {'webkitgtk:browserOptions': {
            'binary': binary, 'args': ['--automation']}}}}
        self.session = self._http('POST', '/session', caps)['sessionId']

    def _http(self, method, path, body=None):
        data = json.dumps(body if body is not None else {}).encode() if method != 'GET' else None
        req = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=60) as reply:
            return json.loads(reply.read())['value']

    def cmd(self, method, path, body=None):
        return self._http(method, f'/session/{self.session}{path}', body)

    def js(self, script, *args):
        return self.cmd('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def js_async(self, script, *args):
        body = 'const done = arguments[arguments.length - 1];\n' + script
        return self.cmd('POST', '/execute/async', {'script': body, 'args': list(args)})

    def wait(self, script, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.js(script):
                return
            time.sleep(0.1)
        raise RuntimeError('timed out waiting for: ' + script)

    def windows(self):
        return self.cmd('GET', '/window/handles')

    def switch(self, handle):
        self.cmd('POST', '/window', {'handle': handle})

    def to_window(self, path):
        for handle in self.windows():
            self.switch(handle)
            try:
                here = self.js('return location.pathname')
            except OSError:
                continue  # a panel before its page starts loading runs no script (or sits at blank)
            panel = here in ('/app/quick-add', '/app/mini-focus', 'blank')
            if (path == 'main' and not panel) or here == path:
                return
        raise RuntimeError('no window at ' + path)

    def click_text(self, selector, text):
        return self.js("""
            const [selector, text] = arguments;
            const el = Array.from(document.querySelectorAll(selector))
              .find((e) => e.textContent.trim() === text || e.getAttribute('aria-label') === text);
            if (!el || el.disabled) return false;
            el.click();
            return true;""", selector, text)

    def app_pid(self):
        children = descendants(self.proc.pid)
        return children[0] if children else None

    def close(self):
        try:
            self._http('DELETE', f'/session/{self.session}')
        except OSError:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=10)


def descendants(pid):
    """Every process below pid, parents before children."""
    parents = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        for child in sorted(parents.get(todo.pop(0), [])):
            out.append(child)
            todo.append(child)
    return out


def name_of(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return '?'


def cpu_ticks(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rollup_kib(pid):
    """The process's smaps_rollup figures in KiB (Pss, Private_Dirty, Anonymous...), {} once gone."""
    out = {}
    try:
        with open(f'/proc/{pid}/smaps_rollup') as f:
            for line in f:
                key, _, rest = line.partition(':')
                if rest.strip().endswith('kB'):
                    out[key] = int(rest.split()[0])
    except OSError:
        pass
    return out


def map_private(pid):
    """Private KiB of each mapping of the process, keyed by start address, with its size, rights and name."""
    out = {}
    key = None
    try:
        with open(f'/proc/{pid}/smaps') as f:
            for line in f:
                head = line.split()
                if '-' in head[0] and not head[0].endswith(':'):
                    lo, hi = (int(x, 16) for x in head[0].split('-'))
                    key = (lo, (hi - lo) // 1024, head[1], head[5] if len(head) > 5 else '[anon]')
                    out[key] = 0
                elif head[0] in ('Private_Clean:', 'Private_Dirty:'):
                    out[key] += int(head[1])
    except OSError:
        pass
    return out


def map_growth(before, after, top=12):
    """The mappings whose private memory grew most between two map_private samples, by start address."""
    b = {k[0]: v for k, v in before.items()}
    rows = sorted(((v - b.get(k[0], 0), k, v) for k, v in after.items()), reverse=True)
    total = sum(after.values()) - sum(before.values())
    lines = [f'  mappings: {total / 1024:+.1f} MiB private in all; most grown:']
    for grew, (lo, size, perms, name), now in rows[:top]:
        lines.append(f'    {grew / 1024:+8.1f} MiB  now {now / 1024:7.1f} of {size / 1024:8.1f} MiB  {perms} {lo:x} {name}')
    return '\n'.join(lines)


GC_START = re.compile(r'GC<(0x[0-9a-f]+)>: START \S+ (\d+)kb => (\w+)')
GC_END = re.compile(r'=> (\d+)kb, p=')


def js_heap_report(log):
    """From the engine's collection log: the main page's JavaScript heap before and after each full
    collection. Flat figures after collecting mean the pages keep nothing; the figures before show how
    far the engine lets the heap grow between them."""
    with open(log, errors='replace') as f:
        text = f.read()
    ends = [(m.start(), int(m.group(1))) for m in GC_END.finditer(text)]
    fulls, sizes, peak, j = [], {}, 0, 0
    for m in GC_START.finditer(text):
        while j < len(ends) and ends[j][0] < m.start():
            j += 1
        if j == len(ends):
            break
        vm, before, kind = m.group(1), int(m.group(2)), m.group(3)
        sizes[vm] = sizes.get(vm, 0) + before  # the busiest VM is the main page's
        peak = max(peak, before)
        if kind.startswith('Full'):
            fulls.append((vm, before, ends[j][1]))
    if not fulls:
        return f'JS heap: {len(ends)} collections logged, none full; at most {peak / 1024:.0f} MiB before one'
    main = max(sizes, key=sizes.get)
    rows = [(b, a) for vm, b, a in fulls if vm == main]
    return (f'JS heap of the main page, {len(rows)} full collections, MiB before → after: '
            + ', '.join(f'{b / 1024:.0f}→{a / 1024:.1f}' for b, a in rows))


def tree_ticks(app):
    """CPU ticks (user + system) of each process of the tree, by pid, with its name."""
    out = {}
    for pid in [app] + descendants(app):
        try:
            out[pid] = (name_of(pid), cpu_ticks(pid))
        except OSError:
            pass
    return out


def cpu_seconds(before, after):
    """CPU seconds each process used between two tree_ticks samples (web processes first), and the
    tree's total; a process that came or went counts what it used while it was seen."""
    rows = []
    for pid, (name, ticks) in after.items():
        rows.append((f'{name} {pid}', (ticks - before.get(pid, (name, 0))[1]) / TICKS))
    rows.sort(key=lambda row: (not row[0].startswith('WebKitWebProces'), row[0]))
    return rows + [('tree', sum(sec for _, sec in rows))]


def tree_memory(app):
    """PSS and private memory (clean + dirty) of the process tree, in KiB, and the web processes' own.
    PSS shares library pages among every process that maps them, so it moves when other programs
    on the machine start or stop; the private figure does not."""
    pss = private = 0
    web = []
    for pid in [app] + descendants(app):
        r = rollup_kib(pid)
        pss += r.get('Pss', 0)
        own = r.get('Private_Clean', 0) + r.get('Private_Dirty', 0)
        private += own
        if name_of(pid).startswith('WebKitWebProces'):
            web.append(own)
    return pss, private, web


def describe(mem):
    pss, private, web = mem
    return (f'{pss / 1024:.1f} MiB PSS, {private / 1024:.1f} MiB private'
            + (f' (web process{"es" if len(web) > 1 else ""} ' + ', '.join(f'{w / 1024:.1f}' for w in web) + ')' if web else ''))


# The engine's collections make memory a saw-tooth tens of MiB high, so one sample at the end can
# land on a peak or a trough; the mean over the second half of the use compares builds better.
SAMPLE_EVERY = 20


def second_half(samples, start, seconds):
    late = [mem for at, mem in samples if at >= seconds / 2]
    if not late:
        return 'second half of the use: no samples'
    pss = [m[0] for m in late]
    private = [m[1] for m in late]
    web = [sum(m[2]) for m in late]

    def mean(xs):
        return sum(xs) / len(xs)

    return (f'second half of the use, {len(late)} samples every {SAMPLE_EVERY} s: mean {mean(pss) / 1024:.1f} MiB PSS '
            f'({100.0 * (mean(pss) - start[0]) / start[0]:+.1f}%), {mean(private) / 1024:.1f} MiB private '
            f'({100.0 * (mean(private) - start[1]) / start[1]:+.1f}%, {min(private) / 1024:.1f}–{max(private) / 1024:.1f}); '
            f'web processes {mean(web) / 1024:.1f} MiB private ({min(web) / 1024:.1f}–{max(web) / 1024:.1f})')


def onboard_to_focus(d, titles):
    """The first-run flow: brain dump, then the first pass, which lands on the focus screen."""
    d.wait("return document.getElementById('root')?.childElementCount > 0")
    d.to_window('main')
    d.wait("return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('skip to my brain dump'))")
    d.click_text('button', 'I know the method, skip to my brain dump')
    for title in titles:
        d.wait("return !!document.querySelector('#brain-dump')")
        d.js("""
            const input = document.querySelector('#brain-dump');
            const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            set.call(input, arguments[0]);
            input.dispatchEvent(new Event('input', { bubbles: true }));
            input.form.requestSubmit();""", title)
        d.wait("return document.querySelector('#brain-dump')?.value === ''")
    label = f'Add {len(titles)} to my list'
    d.wait(f"return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === '{label}')")
    d.click_text('button', label)
    d.wait("return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Start my first pass')")
    d.click_text('button', 'Start my first pass')


def ensure_focus(d):
    """Walks a choosing pass on the list by picking every candidate, until the focus screen shows."""
    deadline = time.time() + 60
    while time.time() < deadline:
        d.js("document.querySelector('[data-finished-totals]')?.click()")
        if d.js("return location.pathname === '/app/focus' && !!document.querySelector('input[aria-label=\"Slide to cross off task\"]')"):
            return
        d.click_text('button', 'Start working')
        d.js("""
            const answer = Array.from(document.querySelectorAll('button'))
              .find((b) => ['Compare next task', 'Pick it'].includes(b.textContent.trim()) && b.getAttribute('aria-disabled') !== 'true');
            answer?.click();""")
        time.sleep(0.3)
    raise RuntimeError('no task came into focus')


CROSS = """
    const input = document.querySelector('input[aria-label="Slide to cross off task"]');
    if (!input || input.disabled) return false;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, '100');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keyup', { key: 'End', bubbles: true }));
    return true;"""


def web_processes(app):
    return [p for p in descendants(app) if name_of(p).startswith('WebKitWebProces')]


def measure_cpu(d, seconds):
    app = d.app_pid()
    procs = web_processes(app)
    before = {p: cpu_ticks(p) for p in procs}
    t0 = time.time()
    time.sleep(seconds)
    elapsed = time.time() - t0
    result = {}
    for p in procs:
        try:
            result[p] = 100.0 * (cpu_ticks(p) - before[p]) / TICKS / elapsed
        except OSError:
            pass
    return result


def main_web_process(d):
    """The main window's web process: the one whose CPU jumps while its page does work."""
    app = d.app_pid()
    procs = web_processes(app)
    before = {p: cpu_ticks(p) for p in procs}
    d.js("const end = performance.now() + 600; while (performance.now() < end) {} return null;")
    return max(procs, key=lambda p: cpu_ticks(p) - before[p])


def cmd_cpu(args):
    with tempfile.TemporaryDirectory(prefix='quorv-bench-') as home:
        d = Driver(args.binary, home)
        try:
            onboard_to_focus(d, ['Write the quarterly report'])
            ensure_focus(d)
            main = main_web_process(d)
            time.sleep(args.settle)
            for label, setup in (('running', None), ('paused', 'Pause timer')):
                if setup:
                    d.click_text('button', setup)
                    time.sleep(args.settle)
                usage = measure_cpu(d, args.seconds)
                print(f'focus screen, timer {label}: main web process {usage.get(main, 0):.1f}% of a core over '
                      f'{args.seconds:.0f} s' + ''.join(f'; other web process {u:.1f}%' for p, u in usage.items() if p != main))
            if args.screenshot:
                subprocess.run(['import', '-window', 'root', args.screenshot], check=False)
        finally:
            d.close()


SET_INPUT = """
    const [selector, value] = arguments;
    const input = document.querySelector(selector);
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;"""


def use_once(d, round_no):
    """One round of what a user does in a pass: pause and resume, cross off, answer.
    Every other answer is Done with a follow-up, so the list never runs dry."""
    d.to_window('main')
    d.click_text('button', 'Pause timer')
    time.sleep(0.3)
    d.click_text('button', 'Start timer')
    time.sleep(0.3)
    d.js(CROSS)
    d.wait("return !!document.querySelector('input[aria-label=\"Continuation task title\"]')")
    if round_no % 2 == 0:
        d.js(SET_INPUT, 'input[aria-label="Continuation task title"]', f'Next step {round_no}')
        d.js("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('More to do'))?.click()")
    else:
        d.click_text('button', 'Add a follow-up…')
        d.wait("return !!document.querySelector('[aria-label=\"Task 1\"]')")
        d.js("""
            const field = document.querySelector('[aria-label="Task 1"]');
            const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
            Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, arguments[0]);
            field.dispatchEvent(new Event('input', { bubbles: true }));""", f'Follow-up {round_no}')
        time.sleep(0.2)
        d.js("Array.from(document.querySelectorAll('button')).find((b) => /^Done/.test(b.textContent.trim()))?.click()")
    time.sleep(0.5)
    ensure_focus(d)


def use_panel(d):
    """The mini-focus panel: opened by the user, a pause and a cross-off from it, answered there."""
    d.to_window('main')
    d.js_async("quorvDesktop.openMiniFocus().then(() => done(null), (e) => done(e.message))")
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            d.to_window('/app/mini-focus')
            break
        except RuntimeError:
            time.sleep(0.2)
    d.wait("return !!document.querySelector('[data-view=\"MiniFocusWindow\"] h1')")
    time.sleep(1)
    d.click_text('button', 'Pause timer')
    time.sleep(0.5)
    d.click_text('button', 'Start timer')
    time.sleep(0.5)
    if d.js(CROSS):
        d.wait("return Array.from(document.querySelectorAll('button')).some((b) => /^Done/.test(b.textContent.trim()))")
        d.js("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('More to do'))?.click()")
        time.sleep(1)
    d.js("quorvMiniFocus.hide(); return null;")
    d.to_window('main')
    ensure_focus(d)


# Lateness of a 50 ms interval in the main page: how long its main thread was held at a stretch
# (collections, compiling, long renders). Only with --stalls: the probe's own wake-ups cost CPU.
STALL_PROBE = """
    if (!window.__stalls) {
      const s = window.__stalls = { longest: 0, over50: 0, over100: 0, last: performance.now() };
      setInterval(() => {
        const now = performance.now();
        const late = now - s.last - 50;
        s.last = now;
        s.longest = Math.max(s.longest, late);
        if (late > 50) s.over50 += 1;
        if (late > 100) s.over100 += 1;
      }, 50);
    }
    return null;"""


def cmd_soak(args):
    with tempfile.TemporaryDirectory(prefix='quorv-bench-') as home:
        engine_log = os.path.join(home, 'engine.log') if args.gc else None
        d = Driver(args.binary, home, engine_log)
        try:
            onboard_to_focus(d, [f'Task {i}' for i in range(1, 9)])
            ensure_focus(d)
            # The panel exists from the start, as it does for someone who uses it.
            use_panel(d)
            time.sleep(args.settle)
            app = d.app_pid()
            start = tree_memory(app)
            print(f'after start: {describe(start)}; {len(descendants(app)) + 1} processes', flush=True)
            web_pid = main_web_process(d) if args.maps else None
            maps = {'start': map_private(web_pid)} if args.maps else {}
            ticks_before = tree_ticks(app)
            if args.stalls:
                d.js(STALL_PROBE)
            began = time.time()
            end_at = began + args.minutes * 60
            rounds = 0
            failures = 0
            samples = []  # (seconds into the use, tree memory), every SAMPLE_EVERY seconds
            while time.time() < end_at:
                if time.time() - began >= len(samples) * SAMPLE_EVERY:
                    samples.append((time.time() - began, tree_memory(app)))
                rounds += 1
                try:
                    use_once(d, rounds)
                    if rounds % 5 == 0:
                        use_panel(d)
                    failures = 0
                except RuntimeError as error:
                    # A slow answer on a busy machine: note it, go back to the focus screen, go on.
                    failures += 1
                    print(f'  round {rounds}: {error}', flush=True)
                    if failures >= 5:
                        raise
                    d.to_window('main')
                    d.js("history.pushState(null, '', '/app/focus'); dispatchEvent(new PopStateEvent('popstate'));")
                if rounds % 20 == 0 or rounds in (1, 5, 10):
                    print(f'  {rounds} rounds: {describe(tree_memory(app))}', flush=True)
                if args.maps and rounds == 200:
                    maps[rounds] = map_private(web_pid)
            used = cpu_seconds(ticks_before, tree_ticks(app))
            time.sleep(args.settle)
            end = tree_memory(app)
            print(f'after {args.minutes:g} min of use ({rounds} rounds): {describe(end)}; against the start '
                  f'{100.0 * (end[0] - start[0]) / start[0]:+.1f}% PSS, {100.0 * (end[1] - start[1]) / start[1]:+.1f}% private')
            print('CPU time over the use: ' + ', '.join(f'{name} {sec:.1f} s' for name, sec in used), flush=True)
            print(second_half(samples, start, args.minutes * 60), flush=True)
            if args.maps:
                last = map_private(web_pid)
                for since, data in maps.items():
                    print(f'main web process at the end against {"the start" if since == "start" else f"round {since}"}:')
                    print(map_growth(data, last), flush=True)
            if args.gc:
                print(js_heap_report(engine_log), flush=True)
            if args.stalls:
                d.to_window('main')
                s = d.js('return window.__stalls ?? null;')
                if s:
                    print(f"main page held: longest {s['longest']:.0f} ms beyond its 50 ms interval; "
                          f"{s['over50']} times over 50 ms, {s['over100']} over 100 ms", flush=True)
            for _ in range(args.rest // 30):
                time.sleep(30)
                print(f'  resting: {describe(tree_memory(app))}', flush=True)
        finally:
            d.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=['cpu', 'soak'])
    parser.add_argument('--binary', required=True)
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--minutes', type=float, default=20)
    parser.add_argument('--settle', type=float, default=5)
    parser.add_argument('--stalls', action='store_true', help='report how long the main page was held at a stretch')
    parser.add_argument('--rest', type=int, default=0, help='seconds to keep sampling, idle, after the soak')
    parser.add_argument('--maps', action='store_true', help="report which of the main web process's mappings grew")
    parser.add_argument('--gc', action='store_true', help="log the engine's collections and report the JS heap")
    parser.add_argument('--screenshot')
    args = parser.parse_args()
    {'cpu': cmd_cpu, 'soak': cmd_soak}[args.mode](args)


if __name__ == '__main__':
    sys.exit(main())
