// @vitest-environment jsdom
// The bridge script the shell injects into every window, run here in a fresh frame per case with a
// recording stand-in for the engine's message handler. The end-to-end tests run the same script
// in the real web view.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Appearance, QuorvAppearance, QuorvDesktop, QuorvMiniFocus, QuorvQuickAdd } from './index';
import { load, removeFrames, type Frame } from './bridge.testkit';

afterEach(removeFrames);

function emit(frame: Frame, event: string, payload: unknown) {
  const receive = frame.win[Symbol.for('quorv.event')] as (event: string, payload: string) => void;
  receive(event, JSON.stringify(payload));
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('role objects', () => {
  it.each([
    ['main', ['quorvDesktop']],
    ['quick-add', ['quorvQuickAdd']],
    ['mini-focus', ['quorvMiniFocus']],
    ['sign-in', []],
  ] as const)('a %s window has quorvAppearance and exactly its own object', (role, own) => {
    const { win } = load(role, 'dark');
    for (const name of ['quorvDesktop', 'quorvQuickAdd', 'quorvMiniFocus']) {
      expect(win[name] !== undefined, name).toBe((own as readonly string[]).includes(name));
    }
    expect((win.quorvAppearance as QuorvAppearance).initial).toBe('dark');
  });

  it.each([
    [
      'main',
      'quorvDesktop',
      'getUpdatePreferences setUpdateChannel openMiniFocus publishFocus getFocusVisibility onFocusVisibility ' +
        'onFocusAction focusResult onOpenFocus publishCaptureContext onCapture captureResult onSettings getShortcut ' +
        'setShortcut recordShortcut request cancelRequest openAuth openAccountLink login cancelLogin onLogin ' +
        'getUpdateState onUpdate checkForUpdates installUpdate onPrepareUpdate readyForUpdate',
    ],
    ['quick-add', 'quorvQuickAdd', 'getContext onContext onShow submit hide openMain fitHeight'],
    ['mini-focus', 'quorvMiniFocus', 'fitHeight getSnapshot onSnapshot submit hide openMain'],
    ['main', 'quorvAppearance', 'initial set onChange'],
  ])('the %s window’s %s has its members in order', (role, name, members) => {
    const { win } = load(role);
    expect(Object.keys(win[name] as object)).toEqual(members.split(' '));
  });
});

describe('members call their commands', () => {
  const value = { some: ['value'] };
  // role, object, member, argument, command, sent argument, whether the answer is awaited
  it.each([
    ['main', 'quorvAppearance', 'set', 'dark', 'appearance_set', { value: 'dark' }, true],
    ['quick-add', 'quorvAppearance', 'set', 'light', 'appearance_set', { value: 'light' }, true],
    ['main', 'quorvDesktop', 'getUpdatePreferences', undefined, 'update_preferences', {}, true],
    ['main', 'quorvDesktop', 'setUpdateChannel', 'beta', 'set_update_channel', { value: 'beta' }, true],
    ['main', 'quorvDesktop', 'openMiniFocus', undefined, 'open_mini', {}, true],
    ['main', 'quorvDesktop', 'publishFocus', value, 'focus_snapshot', { value }, false],
    ['main', 'quorvDesktop', 'publishFocus', null, 'focus_snapshot', { value: null }, false],
    ['main', 'quorvDesktop', 'getFocusVisibility', undefined, 'focus_visibility', {}, true],
    ['main', 'quorvDesktop', 'focusResult', { id: 'r' }, 'focus_result', { value: { id: 'r' } }, false],
    ['main', 'quorvDesktop', 'publishCaptureContext', value, 'capture_context', { value }, false],
    [
      'main',
      'quorvDesktop',
      'captureResult',
      { id: 'q', error: 'No' },
      'capture_result',
      { value: { id: 'q', error: 'No' } },
      false,
    ],
    ['main', 'quorvDesktop', 'getShortcut', undefined, 'get_shortcut', {}, true],
    ['main', 'quorvDesktop', 'setShortcut', null, 'set_shortcut', { value: null }, true],
    ['main', 'quorvDesktop', 'recordShortcut', true, 'record_shortcut', { value: true }, true],
    ['main', 'quorvDesktop', 'request', value, 'request', { value }, true],
    ['main', 'quorvDesktop', 'cancelRequest', 'r-1', 'cancel_request', { value: 'r-1' }, false],
    ['main', 'quorvDesktop', 'openAuth', 'https://x', 'open_auth', { value: 'https://x' }, true],
    ['main', 'quorvDesktop', 'openAccountLink', 'https://y', 'open_account_link', { value: 'https://y' }, true],
    ['main', 'quorvDesktop', 'login', undefined, 'login', {}, true],
    ['main', 'quorvDesktop', 'cancelLogin', undefined, 'cancel_login', {}, false],
    ['main', 'quorvDesktop', 'getUpdateState', undefined, 'update_state', {}, true],
    ['main', 'quorvDesktop', 'checkForUpdates', undefined, 'check_updates', {}, true],
    ['main', 'quorvDesktop', 'installUpdate', undefined, 'install_update', {}, true],
    ['main', 'quorvDesktop', 'readyForUpdate', undefined, 'ready_update', {}, false],
    ['quick-add', 'quorvQuickAdd', 'getContext', undefined, 'quick_context', {}, true],
    ['quick-add', 'quorvQuickAdd', 'submit', value, 'quick_submit', { value }, true],
    ['quick-add', 'quorvQuickAdd', 'hide', undefined, 'quick_hide', {}, false],
    ['quick-add', 'quorvQuickAdd', 'openMain', undefined, 'quick_main', {}, false],
    ['quick-add', 'quorvQuickAdd', 'fitHeight', 212, 'quick_height', { value: 212 }, false],
    ['mini-focus', 'quorvMiniFocus', 'fitHeight', 140, 'mini_height', { value: 140 }, false],
    ['mini-focus', 'quorvMiniFocus', 'getSnapshot', undefined, 'mini_snapshot', {}, true],
    ['mini-focus', 'quorvMiniFocus', 'submit', value, 'mini_action', { value }, true],
    ['mini-focus', 'quorvMiniFocus', 'hide', undefined, 'mini_hide', {}, false],
    ['mini-focus', 'quorvMiniFocus', 'openMain', undefined, 'mini_main', {}, false],
  ])('%s %s.%s', async (role, object, member, arg, command, sent, awaited) => {
    const frame = load(role);
    frame.answer.current = () => Promise.resolve({ answered: command });
    const target = frame.win[object] as Record<string, (...args: unknown[]) => unknown>;
    const result = arg === undefined ? target[member]!() : target[member]!(arg);
    expect(frame.posted).toEqual([{ command, argument: sent }]);
    if (awaited) {
      await expect(result).resolves.toEqual({ answered: command });
    } else {
      expect(result).toBeUndefined();
    }
  });

  it.each([
    ['quorv:appearance-changed', 'quorvAppearance', 'onChange', 'main'],
    ['quorv:focus-visibility', 'quorvDesktop', 'onFocusVisibility', 'main'],
    ['quorv:focus-action', 'quorvDesktop', 'onFocusAction', 'main'],
    ['quorv:open-focus', 'quorvDesktop', 'onOpenFocus', 'main'],
    ['quorv:capture', 'quorvDesktop', 'onCapture', 'main'],
    ['quorv:settings', 'quorvDesktop', 'onSettings', 'main'],
    ['quorv:login-state', 'quorvDesktop', 'onLogin', 'main'],
    ['quorv:update-state', 'quorvDesktop', 'onUpdate', 'main'],
    ['quorv:prepare-update', 'quorvDesktop', 'onPrepareUpdate', 'main'],
    ['quorv:quick-context', 'quorvQuickAdd', 'onContext', 'quick-add'],
    ['quorv:quick-show', 'quorvQuickAdd', 'onShow', 'quick-add'],
    ['quorv:mini-snapshot', 'quorvMiniFocus', 'onSnapshot', 'mini-focus'],
  ])('%s reaches %s.%s listeners with the payload alone', (event, object, member, role) => {
    const frame = load(role);
    const listener = vi.fn();
    (frame.win[object] as Record<string, (l: unknown) => () => void>)[member]!(listener);
    emit(frame, 'quorv:other-event', 1);
    emit(frame, event, { n: 1 });
    emit(frame, event, null);
    expect(listener.mock.calls).toEqual([[{ n: 1 }], [null]]);
    expect(frame.posted).toEqual([]);
  });
});

describe('invoke', () => {
  it('turns a refusal text into an Error with that message', async () => {
    const frame = load('main');
    frame.answer.current = () => Promise.reject('Untrusted IPC sender');
    const error = await (frame.win.quorvDesktop as QuorvDesktop).login().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(frame.win.Error);
    expect((error as Error).message).toBe('Untrusted IPC sender');
  });

  it('passes any other rejection on unchanged', async () => {
    const frame = load('main');
    const original = new Error('engine said no');
    const odd = { code: 7 };
    frame.answer.current = (m) => Promise.reject(m.command === 'login' ? original : odd);
    const desktop = frame.win.quorvDesktop as QuorvDesktop;
    await expect(desktop.login()).rejects.toBe(original);
    await expect(desktop.getShortcut()).rejects.toBe(odd);
  });

  it('rejects, rather than throws, when the argument cannot be sent', async () => {
    const frame = load('main');
    frame.answer.current = () => {
      throw new DOMException('could not be cloned', 'DataCloneError');
    };
    const desktop = frame.win.quorvDesktop as QuorvDesktop;
    let result: Promise<unknown> | undefined;
    expect(() => {
      result = desktop.request({ id: 'a', path: '/api/workspace', method: 'GET' });
    }).not.toThrow();
    await expect(result).rejects.toMatchObject({ name: 'DataCloneError' });
  });

  it('sends swallow refusals', async () => {
    const frame = load('quick-add');
    frame.answer.current = () => Promise.reject('Untrusted IPC sender');
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      (frame.win.quorvQuickAdd as QuorvQuickAdd).hide();
      await flush();
      await flush();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(unhandled).not.toHaveBeenCalled();
    expect(frame.posted).toHaveLength(1);
  });

  it('keeps working after the page replaces the globals it relies on', async () => {
    const frame = load('main');
    frame.answer.current = () => Promise.reject('Invalid appearance');
    const win = frame.win as unknown as Record<string, unknown>;
    win.webkit = { messageHandlers: { quorvInvoke: { postMessage: () => Promise.resolve('forged') } } };
    win.Error = function Forged() {};
    (frame.win.Promise.prototype as { then: unknown }).then = () => 'hijacked';
    frame.win.JSON.parse = () => 'forged payload';
    const result = (frame.win.quorvAppearance as QuorvAppearance).set('sepia' as Appearance);
    expect(frame.posted).toEqual([{ command: 'appearance_set', argument: { value: 'sepia' } }]);
    // The host's own promise machinery settles the page's promise.
    const settled = await new Promise<unknown>((resolve) => Promise.prototype.then.call(result, resolve, resolve));
    expect((settled as Error).message).toBe('Invalid appearance');
    const listener = vi.fn();
    (frame.win.quorvAppearance as QuorvAppearance).onChange(listener);
    emit(frame, 'quorv:appearance-changed', 'dark');
    expect(listener).toHaveBeenCalledWith('dark');
  });
});

describe('frozen objects', () => {
  it.each(['quorvDesktop', 'quorvAppearance'])('replacing %s or its members changes nothing', async (name) => {
    const frame = load('main');
    const original = frame.win[name] as Record<string, unknown>;
    const win = frame.win as unknown as { eval(code: string): unknown };
    // Sloppy-mode page code: the writes are silently ignored.
    win.eval(`window.${name} = { forged: true };`);
    win.eval(`window.${name}.set = () => 'forged'; window.${name}.getShortcut = () => 'forged';`);
    // Strict-mode page code and redefinition: the writes throw.
    expect(() => win.eval(`'use strict'; window.${name} = {};`)).toThrow();
    expect(() => Object.defineProperty(frame.win, name, { value: {} })).toThrow();
    expect(() => win.eval(`'use strict'; delete window.${name};`)).toThrow();
    expect(frame.win[name]).toBe(original);
    expect(Object.isFrozen(original)).toBe(true);
    const member = name === 'quorvDesktop' ? 'getShortcut' : 'set';
    await (original[member] as (v?: unknown) => Promise<unknown>)('dark');
    expect(frame.posted.map((p) => p.command)).toEqual([name === 'quorvDesktop' ? 'get_shortcut' : 'appearance_set']);
  });

  it('keeps the event receiver in place', () => {
    const frame = load('mini-focus');
    const listener = vi.fn();
    (frame.win.quorvMiniFocus as QuorvMiniFocus).onSnapshot(listener);
    const key = Symbol.for('quorv.event');
    expect(() => Object.defineProperty(frame.win, key, { value: () => undefined })).toThrow();
    expect(() => {
      (frame.win as unknown as Record<symbol, unknown>)[key] = () => undefined;
    }).toThrow();
    emit(frame, 'quorv:mini-snapshot', { phase: 'focus' });
    expect(listener).toHaveBeenCalledWith({ phase: 'focus' });
  });
});

describe('subscriptions', () => {
  it('stop ends one subscription, once, and may be called again', () => {
    const frame = load('main');
    const desktop = frame.win.quorvDesktop as QuorvDesktop;
    const listener = vi.fn();
    const stopFirst = desktop.onSettings(listener);
    const stopSecond = desktop.onSettings(listener); // the same function twice: two subscriptions
    emit(frame, 'quorv:settings', null);
    expect(listener).toHaveBeenCalledTimes(2);
    stopFirst();
    stopFirst();
    emit(frame, 'quorv:settings', null);
    expect(listener).toHaveBeenCalledTimes(3);
    stopSecond();
    emit(frame, 'quorv:settings', null);
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it('a stop called before any event still ends the subscription', () => {
    const frame = load('quick-add');
    const listener = vi.fn();
    (frame.win.quorvQuickAdd as QuorvQuickAdd).onShow(listener)();
    emit(frame, 'quorv:quick-show', null);
    expect(listener).not.toHaveBeenCalled();
  });

  it('a failing listener is reported and the others still run', () => {
    const frame = load('main');
    const desktop = frame.win.quorvDesktop as QuorvDesktop;
    const boom = new Error('listener failed');
    const after = vi.fn();
    desktop.onUpdate(() => {
      throw boom;
    });
    desktop.onUpdate(after);
    emit(frame, 'quorv:update-state', { status: 'checking' });
    expect(after).toHaveBeenCalledWith({ status: 'checking' });
    expect(frame.reported).toEqual([boom]);
  });

  it('a listener stopped by an earlier one in the same delivery is not called', () => {
    const frame = load('main');
    const desktop = frame.win.quorvDesktop as QuorvDesktop;
    const later = vi.fn();
    let stopLater: () => void = () => undefined;
    desktop.onCapture(() => stopLater());
    stopLater = desktop.onCapture(later);
    emit(frame, 'quorv:capture', { id: 'c' });
    expect(later).not.toHaveBeenCalled();
  });

  it('refuses a listener that is not a function', () => {
    const frame = load('main');
    expect(() => (frame.win.quorvDesktop as QuorvDesktop).onLogin('nope' as never)).toThrow(frame.win.TypeError);
  });

  it('reports a payload that is not JSON without calling listeners', () => {
    const frame = load('main');
    const listener = vi.fn();
    (frame.win.quorvDesktop as QuorvDesktop).onLogin(listener);
    const receive = frame.win[Symbol.for('quorv.event')] as (e: string, p: string) => void;
    receive('quorv:login-state', '{oops');
    expect(listener).not.toHaveBeenCalled();
    expect(frame.reported).toHaveLength(1);
  });
});

describe('window drag', () => {
  const page = `
    <header id="strip" class="[-webkit-app-region:drag]">
      <span id="title">Quorvanel</span>
      <svg id="icon"><circle id="dot" r="1"></circle></svg>
      <button id="button"><span id="label">Close</span></button>
      <div id="slider" role="slider" class="[-webkit-app-region:drag]">s</div>
      <div id="nodrag" class="[-webkit-app-region:no-drag]"><p id="inside">x</p></div>
      <div id="editor" contenteditable="true"><b id="bold">b</b></div>
      <a id="link" href="#">l</a>
      <input id="field">
    </header>
    <main id="content"><p id="para">text</p></main>`;

  it.each([
    ['plain text in the strip', 'title', 0, true],
    ['the strip itself', 'strip', 0, true],
    ['a shape inside the strip', 'dot', 0, true],
    ['the secondary button', 'title', 2, false],
    ['the middle button', 'title', 1, false],
    ['a button inside the strip', 'button', 0, false],
    ['text inside a button', 'label', 0, false],
    ['an interactive element with the drag class', 'slider', 0, false],
    ['a no-drag region', 'inside', 0, false],
    ['editable text', 'bold', 0, false],
    ['a link', 'link', 0, false],
    ['a field', 'field', 0, false],
    ['outside any drag region', 'para', 0, false],
  ])('%s', (_name, id, button, drags) => {
    const frame = load('main', 'system', page);
    const target = frame.win.document.getElementById(id)!;
    const event = new frame.win.MouseEvent('mousedown', { button, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    const dragged = frame.posted.filter((p) => p.command === 'plugin:window|start_dragging');
    expect(dragged).toHaveLength(drags ? 1 : 0);
    expect(event.defaultPrevented).toBe(drags);
  });

  it('drags in the panels too, and swallows a refused drag', async () => {
    const frame = load('mini-focus', 'dark', '<div class="[-webkit-app-region:drag]"><i id="t">t</i></div>');
    frame.answer.current = () => Promise.reject('no window');
    frame.win.document.getElementById('t')!.dispatchEvent(new frame.win.MouseEvent('mousedown', { bubbles: true }));
    await flush();
    expect(frame.posted).toEqual([{ command: 'plugin:window|start_dragging', argument: {} }]);
  });
});

describe('keys', () => {
  it.each(['main', 'quick-add', 'mini-focus'])('%s takes a modifier pressed alone and leaves other keys', (role) => {
    const frame = load(role, 'system', '<textarea id="field"></textarea>');
    const field = frame.win.document.getElementById('field')!;
    const press = (init: KeyboardEventInit) => {
      const event = new frame.win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      field.dispatchEvent(event);
      return event.defaultPrevented;
    };
    for (const key of ['Control', 'Alt', 'Shift', 'Meta', 'AltGraph']) expect(press({ key }), key).toBe(true);
    expect(press({ key: 'Shift', isComposing: true })).toBe(false);
    expect(press({ key: 'a' })).toBe(false);
    expect(press({ key: 'w', ctrlKey: true })).toBe(false);
    expect(press({ key: 'ArrowLeft', shiftKey: true })).toBe(false);
  });
});

describe('written-in values', () => {
  it.each(['light', 'dark', 'system'] as const)('quorvAppearance.initial is %s as stored', (appearance) => {
    const { win } = load('quick-add', appearance);
    expect((win.quorvAppearance as QuorvAppearance).initial).toBe(appearance);
  });
});
