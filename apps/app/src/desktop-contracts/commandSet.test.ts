// @vitest-environment jsdom
// The command set is written down three times: the shell's command table, the bridge script that
// calls the commands, and the types of the bridge objects here. Nothing ties them together at
// build time, so this test holds them to each other: every command the shell defines is called by
// the role object of the window allowed to send it, every member the bridge defines is declared,
// and a command takes a value on all three sides or on none.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { load, removeFrames, shellSources } from './bridge.testkit';

afterEach(removeFrames);

interface ShellCommand {
  sender: string;
  takesValue: boolean;
}

// Rows of the table read {"name", sender, K::ValueKind, Run}; the senders are the three roles.
const SENDERS: Record<string, string> = { main: 'main', quick: 'quick-add', mini: 'mini-focus' };

function shellCommands(source: string): Map<string, ShellCommand> {
  const commands = new Map<string, ShellCommand>();
  for (const [, name, sender, kind] of source.matchAll(/\{"([^"]+)",\s*(\w+),\s*K::(\w+),\s*\w+\}/g)) {
    const role = SENDERS[sender!];
    if (!role) throw new Error(`${name}: unknown sender ${sender}`);
    if (commands.has(name!)) throw new Error(`${name}: defined twice`);
    commands.set(name!, { sender: role, takesValue: kind !== 'None' });
  }
  return commands;
}

/** Member names of each exported interface, with whether the member takes an argument. */
function declaredMembers(source: string): Map<string, Map<string, boolean>> {
  const interfaces = new Map<string, Map<string, boolean>>();
  for (const [, name, body] of source.matchAll(/^export interface (\w+) \{\n([\s\S]*?)^\}/gm)) {
    const members = new Map<string, boolean>();
    for (const [, member, params] of body!.matchAll(/^ {2}(?:readonly )?(\w+)(?:\??:|\(([^)]*)\))/gm)) {
      members.set(member!, (params ?? '').trim() !== '');
    }
    interfaces.set(name!, members);
  }
  return interfaces;
}

interface BridgeMember {
  object: string;
  member: string;
  window: string;
  /** The command the member calls and whether it sends a value; undefined for a subscription. */
  command?: { name: string; sendsValue: boolean };
}

const ROLE_OBJECTS = { main: 'quorvDesktop', 'quick-add': 'quorvQuickAdd', 'mini-focus': 'quorvMiniFocus' };

/** Calls every member of every bridge object in each window and records the command it sends. */
function bridgeMembers(): BridgeMember[] {
  const found: BridgeMember[] = [];
  for (const [window, roleObject] of Object.entries(ROLE_OBJECTS)) {
    const frame = load(window);
    for (const object of ['quorvAppearance', roleObject]) {
      for (const [member, value] of Object.entries(frame.win[object] as object)) {
        if (typeof value !== 'function') {
          found.push({ object, member, window });
          continue;
        }
        frame.posted.length = 0;
        // A function is an argument every member takes: a listener, or a value it sends on.
        (value as (argument: unknown) => unknown)(() => undefined);
        expect(frame.posted.length, `${object}.${member}`).toBeLessThanOrEqual(1);
        const sent = frame.posted[0];
        found.push({
          object,
          member,
          window,
          ...(sent && {
            command: { name: sent.command, sendsValue: 'value' in (sent.argument as object) },
          }),
        });
      }
    }
  }
  return found;
}

const commands = shellCommands(readFileSync(join(shellSources, 'core/commands.cpp'), 'utf8'));
const declared = declaredMembers(readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'index.ts'), 'utf8'));
const members = bridgeMembers();
/** The declared type of a bridge object: quorvDesktop is a QuorvDesktop. */
const typeName = (object: string) => object.replace(/^q/, 'Q');
const calls = members.filter((m) => m.command !== undefined);

describe('the command set', () => {
  it('is the same in the shell’s table and in the bridge script', () => {
    expect(commands.size).toBeGreaterThan(0);
    expect(new Set(calls.map((m) => m.command!.name))).toEqual(new Set(commands.keys()));
  });

  it('is called by the window each command accepts', () => {
    // The appearance object is in every window, but only the main window may change the choice.
    const mismatched = calls
      .map((m) => ({
        call: `${m.object}.${m.member} in ${m.window}`,
        command: m.command!.name,
        sender: m.object === 'quorvAppearance' ? 'main' : m.window,
      }))
      .filter(({ command, sender }) => commands.get(command)?.sender !== sender);
    expect(mismatched).toEqual([]);
  });

  it('sends a value exactly where the shell decodes one', () => {
    const mismatched = calls.filter((m) => commands.get(m.command!.name)?.takesValue !== m.command!.sendsValue);
    expect(mismatched).toEqual([]);
  });
});

describe('the types of the bridge objects', () => {
  it.each(['quorvAppearance', ...Object.values(ROLE_OBJECTS)])('declare every member of %s, and no other', (object) => {
    const defined = new Set(members.filter((m) => m.object === object).map((m) => m.member));
    expect(defined.size).toBeGreaterThan(0);
    expect(new Set(declared.get(typeName(object))?.keys())).toEqual(defined);
  });

  it('take an argument exactly where the member sends a value', () => {
    const mismatched = calls.filter((m) => declared.get(typeName(m.object))?.get(m.member) !== m.command!.sendsValue);
    expect(mismatched).toEqual([]);
  });
});
