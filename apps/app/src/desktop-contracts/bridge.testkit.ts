// The bridge script the shell injects into every window, loaded into a fresh frame with a
// recording stand-in for the engine's message handler.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The shell's sources, read by the tests that hold this side to them. */
export const shellSources = join(dirname(fileURLToPath(import.meta.url)), '../../../../shell/src');

const templateFile = join(shellSources, 'core/bridge/bridge.js.inc');

// The file is a C++ raw string literal: its first and last lines are the literal's delimiters.
const template = (() => {
  const lines = readFileSync(templateFile, 'utf8').split('\n');
  const open = lines.findIndex((line) => line.startsWith('R"quorvjs('));
  const close = lines.findIndex((line) => line.startsWith(')quorvjs"'));
  return lines.slice(open + 1, close).join('\n');
})();

export interface Posted {
  command: string;
  argument: unknown;
}

export type Answer = (message: Posted) => Promise<unknown>;

export interface Frame {
  win: Window & typeof globalThis & Record<string | symbol, unknown>;
  posted: Posted[];
  reported: unknown[];
  answer: { current: Answer };
}

const frames: HTMLIFrameElement[] = [];

/** Removes the frames the last case loaded; each test file runs it after every case. */
export function removeFrames(): void {
  for (const frame of frames.splice(0)) frame.remove();
}

export function load(role: string, appearance: string = 'system', body = ''): Frame {
  const iframe = document.createElement('iframe');
  document.body.append(iframe);
  frames.push(iframe);
  const win = iframe.contentWindow as Frame['win'];
  win.document.body.innerHTML = body;
  const posted: Posted[] = [];
  const reported: unknown[] = [];
  const answer = { current: (() => Promise.resolve(null)) as Answer };
  const handler = {
    postMessage(message: Posted) {
      posted.push(message);
      return answer.current(message);
    },
  };
  Object.assign(win, {
    webkit: { messageHandlers: { quorvInvoke: handler } },
    reportError: (e: unknown) => reported.push(e),
  });
  const script = template
    .replace('__QUORV_ROLE__', JSON.stringify(role))
    .replace('__QUORV_APPEARANCE__', JSON.stringify(appearance));
  (win as unknown as { eval(code: string): unknown }).eval(script);
  return { win, posted, reported, answer };
}
