#!/usr/bin/env python3
"""Seeds the profile of the start-up benchmark through the real binary, as a user would: a list
of 40 tasks from the first-run brain dump, one task captured with a note, and one task scheduled
for later. It ends on the list, so the next start opens there.

Run it through bench/startup/run, inside the test environment whose XDG_DATA_HOME it fills.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'focus'))
from drive import Driver  # noqa: E402  (the focus benchmark's WebDriver client)

TASKS = 40
TITLES = [f'Task {n:02d} of the week: {word}' for n, word in enumerate(
    ['plan', 'call', 'write', 'read', 'fix', 'tidy', 'pay', 'book'] * 5, start=1)][:TASKS - 1]

ENTER, CONTROL = '\ue007', '\ue009'


def set_value(d, selector, value):
    d.js("""
        const [selector, value] = arguments;
        const input = document.querySelector(selector);
        const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value').set;
        set.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));""", selector, value)


def button(d, label, timeout=20):
    """Waits for an enabled button with this text or label, then clicks it."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if d.click_text('button', label):
            return
        time.sleep(0.1)
    raise RuntimeError('no button ' + label)


def send_keys(d, selector, text):
    found = d.cmd('POST', '/element', {'using': 'css selector', 'value': selector})
    element = next(iter(found.values()))
    d.cmd('POST', f'/element/{element}/value', {'text': text})


def seed(d):
    d.wait("return document.getElementById('root')?.childElementCount > 0")
    d.to_window('main')
    d.wait("return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('skip to my brain dump'))")
    button(d, 'I know the method, skip to my brain dump')
    for title in TITLES:
        d.wait("return !!document.querySelector('#brain-dump')")
        set_value(d, '#brain-dump', title)
        d.js("document.querySelector('#brain-dump').form.requestSubmit()")
        d.wait("return document.querySelector('#brain-dump')?.value === ''")
    button(d, f'Add {len(TITLES)} to my list')
    d.wait("return document.body.textContent.includes('Your list is ready.')")
    button(d, 'Add more first')
    d.wait("return location.pathname.endsWith('/list')")

    # One more task, with a note.
    field = 'input[aria-label="Add a task to the list"]'
    d.wait(f"return !!document.querySelector('{field}')")
    d.js(f"document.querySelector('{field}').focus()")
    set_value(d, field, 'Water the plants')
    button(d, 'Add a note')
    note = '[aria-label="Note for the new task"]'
    d.wait(f"return !!document.querySelector('{note}')")
    send_keys(d, note, 'Only the ferns, and the basil on the sill.')
    send_keys(d, note, CONTROL + ENTER + CONTROL)
    d.wait("return document.body.textContent.includes('Water the plants')")

    # One task for later.
    d.js(f"document.querySelector('{field}').focus()")
    set_value(d, field, 'Renew the passport')
    button(d, 'Add later')
    d.wait("return !!document.querySelector('[role=dialog]')")
    button(d, 'Schedule task')
    d.wait("return !document.querySelector('[role=dialog]')")

    # The list draws only the rows in view; each drawn row carries the count of all of them.
    rows = d.js("""
        const rows = document.querySelectorAll('section[aria-label="Task list"] li');
        const counted = Array.from(rows, (row) => Number(row.getAttribute('aria-setsize') ?? 0));
        return Math.max(rows.length, ...counted);""")
    if rows < TASKS:
        raise RuntimeError(f'the seeded list shows {rows} rows, expected {TASKS}')
    # Let the last writes land before the session ends.
    time.sleep(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    args = parser.parse_args()
    d = Driver(args.binary, os.environ['XDG_DATA_HOME'])
    try:
        seed(d)
    finally:
        d.close()


if __name__ == '__main__':
    main()
