#!/usr/bin/env python3
"""One start of the real binary under WebKitWebDriver, read back from the page: when each point of
the start-up was reached, in ms from exec. The page marks its points on its performance timeline
("start:<point>"); a build without them reports only what the browser records itself (the
navigation, the entry's evaluation as the document's DOMContentLoaded).

  timeline.py --binary B            prints "<point>=<ms> ..." on one line
  timeline.py --binary B --memory   then, 3 s after the list painted, the memory breakdown
  timeline.py --floor F             the same breakdown of the bare WebKitGTK window, 4 s after its
                                    web process started

Run it through bench/startup/run, inside the test environment, with XDG_DATA_HOME set to the seeded
profile.
"""
import argparse
import os
import re
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'focus'))
from drive import GC_END, GC_START, Driver, descendants, name_of, rollup_kib  # noqa: E402

# In the order they are reached.
POINTS = ['navigation', 'frame', 'script', 'evaluated', 'database', 'reads', 'rendered', 'painted']

READ_TIMELINE = """
    const t = performance.timing, nav = performance.getEntriesByType('navigation')[0];
    const marks = Object.fromEntries(performance.getEntriesByType('mark')
      .filter((m) => m.name.startsWith('start:')).map((m) => [m.name.slice(6), m.startTime]));
    return {
      origin: performance.timeOrigin,
      navigation: 0,
      // Module scripts run before DOMContentLoaded: the entry and what it imports are evaluated then.
      evaluatedByDocument: nav ? nav.domContentLoadedEventStart : t.domContentLoadedEventStart - t.navigationStart,
      marks,
    };"""

READ_PAGE_MEMORY = """
    const images = Array.from(document.images);
    const fonts = Array.from(document.fonts).filter((f) => f.status === 'loaded');
    let rules = 0;
    for (const sheet of document.styleSheets) { try { rules += sheet.cssRules.length; } catch { /* foreign */ } }
    return {
      nodes: document.getElementsByTagName('*').length,
      images: images.length,
      imagePixels: images.reduce((sum, i) => sum + i.naturalWidth * i.naturalHeight, 0),
      fonts: fonts.map((f) => `${f.family} ${f.weight}${f.style === 'normal' ? '' : ' ' + f.style}`),
      rules,
    };"""


def stamped_binary(binary, folder):
    """A launcher that notes the moment of exec (ns since the epoch) before becoming the binary."""
    stamp = os.path.join(folder, 'exec.ns')
    launcher = os.path.join(folder, 'launch')
    with open(launcher, 'w') as f:
        f.write(f'#!/bin/sh\ndate +%s%N > "{stamp}"\nexec "{binary}" "$@"\n')
    os.chmod(launcher, stat.S_IRWXU)
    return launcher, stamp


def mapping_kind(name):
    """The group a mapping of a web process counts in."""
    if name in ('[heap]',):
        return 'malloc heap'
    if name in ('', '[anon]') or name.startswith('[anon:'):
        return 'anonymous (JS heap, WebKit allocators)'
    if name.startswith('/memfd:') or name.startswith('/dev/shm') or '(deleted)' in name:
        return 'shared memory (layers, bitmaps)'
    if re.search(r'\.(ttf|otf|ttc|woff2?|pcf)(\.gz)?$', name) or '/fonts/' in name:
        return 'font files'
    if 'libwebkit' in name or 'libjavascriptcore' in name:
        return 'WebKit and JavaScriptCore code'
    if 'icudt' in name or 'libicu' in name:
        return 'ICU'
    if name.startswith('['):
        return 'stack and kernel'
    if name.startswith('/'):
        return 'other files and libraries'
    return 'other'


def mapping_groups(pid):
    """PSS and private KiB of the process's mappings, by group and by file, and its anonymous
    mappings one by one (reserved size, permissions, PSS, private)."""
    groups, files, anonymous = {}, {}, []
    name = None
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            head = line.split(None, 5)
            if re.match(r'^[0-9a-f]+-[0-9a-f]+ ', line):
                name = head[5].strip() if len(head) > 5 else ''
                start, end = (int(a, 16) for a in head[0].split('-'))
                mapping = [(end - start) // 1024, head[1], 0, 0]
                if mapping_kind(name).startswith('anonymous'):
                    anonymous.append(mapping)
                continue
            if head[0] in ('Pss:', 'Private_Clean:', 'Private_Dirty:'):
                column = 0 if head[0] == 'Pss:' else 1
                groups.setdefault(mapping_kind(name), [0, 0])[column] += int(head[1])
                mapping[2 + column] += int(head[1])
                if name.startswith('/'):
                    files.setdefault(name, [0, 0])[column] += int(head[1])
    return groups, files, anonymous


def js_heap(log):
    """The main page's JavaScript heap as the engine's collections last logged it: the size a
    collection started at, and what it left."""
    with open(log, errors='replace') as f:
        text = f.read()
    ends = [(m.start(), int(m.group(1))) for m in GC_END.finditer(text)]
    sizes, last = {}, {}
    for m in GC_START.finditer(text):
        after = next((kib for at, kib in ends if at > m.start()), None)
        vm = m.group(1)
        sizes[vm] = sizes.get(vm, 0) + int(m.group(2))
        if after is not None:
            last[vm] = (int(m.group(2)), after, m.group(3))
    if not last:
        return 'no collection logged'
    before, after, kind = last[max(sizes, key=sizes.get)]
    return f'{before / 1024:.1f} MiB before the last collection ({kind}), {after / 1024:.1f} MiB after'


def memory_report(app, log=None, d=None):
    tree = [app] + descendants(app)
    print('  by process (PSS / private, MiB):')
    web = []
    for pid in tree:
        r = rollup_kib(pid)
        if not r:
            continue
        private = r.get('Private_Clean', 0) + r.get('Private_Dirty', 0)
        print(f'    {name_of(pid):18s} {r.get("Pss", 0) / 1024:7.1f} {private / 1024:7.1f}'
              f'   anonymous {r.get("Anonymous", 0) / 1024:6.1f}')
        if name_of(pid).startswith('WebKitWebProces'):
            web.append((r.get('Pss', 0), pid))
    if not web:
        return
    main = max(web)[1]
    groups, files, anonymous = mapping_groups(main)
    # Each thread that allocates can hold memory of its own (compiler, collector and painting threads).
    threads = {}
    for task in os.listdir(f'/proc/{main}/task'):
        try:
            with open(f'/proc/{main}/task/{task}/comm') as f:
                thread = f.read().strip()
        except OSError:
            continue
        threads[thread] = threads.get(thread, 0) + 1
    print(f'  main web process {main}, {sum(threads.values())} threads: '
          + ', '.join(f'{n} {t}' for t, n in sorted(threads.items(), key=lambda kv: (-kv[1], kv[0]))))
    print(f'  main web process {main}, by mapping (PSS / private, MiB):')
    for kind, (pss, private) in sorted(groups.items(), key=lambda kv: -kv[1][0]):
        print(f'    {kind:40s} {pss / 1024:7.1f} {private / 1024:7.1f}')
    print('  its largest files (PSS / private, MiB):')
    for name, (pss, private) in sorted(files.items(), key=lambda kv: -kv[1][0])[:8]:
        print(f'    {os.path.basename(name)[:40]:40s} {pss / 1024:7.1f} {private / 1024:7.1f}')
    # The engine's heaps and its code each live in mappings of their own: an executable one holds
    # compiled code, the large reservations the allocators' heaps.
    print('  its largest anonymous mappings (reserved, permissions: PSS / private, MiB):')
    for size, perms, pss, private in sorted(anonymous, key=lambda m: -m[2])[:10]:
        print(f'    {size / 1024:10.1f} {perms:5s} {pss / 1024:20.1f} {private / 1024:7.1f}')
    if not d:
        return
    print(f'  JavaScript heap: {js_heap(log)}')
    page = d.js(READ_PAGE_MEMORY)
    print(f'  document: {page["nodes"]} elements, {page["rules"]} style rules, {page["images"]} images '
          f'({page["imagePixels"] * 4 / 1048576:.1f} MiB decoded)')
    print(f'  fonts loaded ({len(page["fonts"])}): {", ".join(sorted(set(page["fonts"])))}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary')
    parser.add_argument('--memory', action='store_true')
    parser.add_argument('--floor')
    args = parser.parse_args()
    if args.floor:
        floor = subprocess.Popen([args.floor])
        try:
            # Its page is up once its web process is; on a busy machine that can take seconds.
            deadline = time.time() + 60
            while time.time() < deadline and not any(
                    name_of(pid).startswith('WebKitWebProces') for pid in descendants(floor.pid)):
                time.sleep(0.05)
            time.sleep(4)
            memory_report(floor.pid)
        finally:
            floor.terminate()
            floor.wait(timeout=10)
        return
    with tempfile.TemporaryDirectory(prefix='quorv-timeline.') as folder:
        launcher, stamp = stamped_binary(args.binary, folder)
        log = os.path.join(folder, 'engine.log')
        d = Driver(launcher, os.environ['XDG_DATA_HOME'], log)
        try:
            d.to_window('main')
            # The last point a build marks, or the document's load for one that marks none.
            d.wait("return performance.getEntriesByName('start:painted').length > 0"
                   " || (document.readyState === 'complete' && !performance.getEntriesByType('mark').length"
                   " && !!document.querySelector('section[aria-label=\"Task list\"] li'))", timeout=60)
            t = d.js(READ_TIMELINE)
            with open(stamp) as f:
                exec_ms = int(f.read()) / 1e6
            base = t['origin'] - exec_ms
            at = {'navigation': base, 'evaluated': base + t['evaluatedByDocument']}
            at.update({p: base + ms for p, ms in t['marks'].items()})
            print(' '.join(f'{p}={at.get(p, -1):.1f}' for p in POINTS), flush=True)
            if args.memory:
                time.sleep(3)
                memory_report(d.app_pid(), log, d)
        finally:
            d.close()


if __name__ == '__main__':
    main()
