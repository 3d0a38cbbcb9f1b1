import { describe, expect, it } from 'vitest';
import { createDevService } from '../src/service';
import type { ChangesResponse } from '../src/workspaces';
import type { WorkspaceDocument } from '../src/domain';
import { Device, call, captureAction, setupAction, titles } from './helpers';

function twoDevices(options: Parameters<typeof createDevService>[0] = {}) {
  const service = createDevService(options);
  const user = service.control.createUser({ name: 'Ada' });
  return { service, user, laptop: new Device(service, user.id), phone: new Device(service, user.id) };
}

describe('incremental protocol between two devices', () => {
  it('each device pulls the other one’s actions as change batches', async () => {
    const { laptop, phone, service, user } = twoDevices();
    const first = await laptop.download();
    expect(first).toMatchObject({
      accountId: user.id,
      revision: 0,
      incrementalSyncVersion: 1,
      features: ['focus-methods'],
    });
    expect(first.syncCursor).toEqual(expect.any(String));
    await phone.download();

    expect((await laptop.send(laptop.stamp(setupAction(['Write report', 'Call bank'])))).status).toBe(200);
    const pulled = await phone.pullChanges();
    expect(pulled.map((page) => page.revision)).toEqual([1]);
    expect(titles(phone.base)).toEqual(['Write report', 'Call bank']);

    // The phone sends against its pulled revision; the laptop's reply folds in both.
    expect((await phone.send(phone.stamp(captureAction(['Buy milk'])))).status).toBe(200);
    await laptop.pullChanges();
    const server = service.control.workspace(user.id).current();
    expect(titles(laptop.base)).toEqual(titles(server));
    expect(titles(phone.base)).toEqual(['Write report', 'Call bank', 'Buy milk']);
    expect(laptop.base.revision).toBe(2);
    expect(laptop.base.configured).toBe(true);
  });

  it('acknowledges a stale action with every change since its revision', async () => {
    const { laptop, phone } = twoDevices();
    await laptop.download();
    await phone.download();
    await laptop.send(laptop.stamp(setupAction(['One'])));
    // The phone has not pulled: its base is still revision 0.
    const reply = await phone.send(phone.stamp(captureAction(['Two'])));
    expect(reply.status).toBe(200);
    const body = reply.body as ChangesResponse;
    expect(body.batches.map((batch) => batch.revision)).toEqual([1, 2]);
    expect(body).toMatchObject({ revision: 2, hasMore: false });
    expect(titles(phone.base)).toEqual(['One', 'Two']);
  });

  it('answers 204 when nothing changed after the cursor', async () => {
    const { laptop } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['One'])));
    const reply = await call(laptop.client, 'GET', `/api/workspace/changes?cursor=${laptop.base.syncCursor}`);
    expect(reply.status).toBe(204);
  });

  it.each([3, 4, 7])('loses nothing across page boundaries of %i batches', async (pageSize) => {
    const { laptop, phone, service, user } = twoDevices({ pageSize });
    await laptop.download();
    await phone.download();
    await laptop.send(laptop.stamp(setupAction(['T0'])));
    for (let i = 1; i <= 9; i++) await laptop.send(laptop.stamp(captureAction([`T${i}`])));

    const pages = await phone.pullChanges();
    expect(pages.length).toBe(Math.ceil(10 / pageSize));
    for (const [index, page] of pages.entries()) {
      // Each page's revision is the revision after its own batches.
      expect(page.revision).toBe(page.batches[page.batches.length - 1]!.revision);
      expect(page.hasMore).toBe(index < pages.length - 1);
    }
    expect(pages.flatMap((page) => page.batches.map((b) => b.revision))).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(titles(phone.base)).toEqual(titles(service.control.workspace(user.id).current()));
    expect(phone.base.revision).toBe(10);
  });

  it('sends removals as null values under the record key', async () => {
    const { laptop, phone } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['Keep', 'Drop'])));
    await phone.download();
    const dropId = laptop.base.tasks.find((task) => task.title === 'Drop')!.id;
    await laptop.send(laptop.stamp({ kind: 'remove', taskId: dropId }));
    const [page] = await phone.pullChanges();
    expect(page!.batches[0]!.changes).toContainEqual({ collection: 'tasks', key: dropId, value: null });
    expect(titles(phone.base)).toEqual(['Keep']);
  });

  it('refuses a cursor of an earlier epoch with CURSOR_RESET, and the full document recovers', async () => {
    const { laptop, phone, service, user } = twoDevices();
    await phone.download();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['A'])));
    service.control.resetCursors(user.id);
    const refused = await call(phone.client, 'GET', `/api/workspace/changes?cursor=${phone.base.syncCursor}`);
    expect(refused.status).toBe(409);
    expect(refused.body).toMatchObject({ code: 'CURSOR_RESET' });
    for (const cursor of ['', 'garbage', 'c1.99']) {
      const reply = await call(phone.client, 'GET', `/api/workspace/changes?cursor=${cursor}`);
      expect((reply.body as { code: string }).code, cursor).toBe('CURSOR_RESET');
    }
    const fresh = await phone.download();
    expect(titles(fresh)).toEqual(['A']);
    await laptop.send(laptop.stamp(captureAction(['B'])));
    await phone.pullChanges();
    expect(titles(phone.base)).toEqual(['A', 'B']);
  });
});

describe('full-document protocol between two devices', () => {
  it('answers documents with a sync token, 204 while unchanged, and refuses a stale revision', async () => {
    const { laptop, phone, user } = twoDevices({ protocol: 'full' });
    const first = await laptop.download();
    expect(first).toMatchObject({ accountId: user.id, revision: 0, syncToken: expect.any(String) });
    expect(first).not.toHaveProperty('syncCursor');
    await phone.download();

    const sent = await laptop.send(laptop.stamp(setupAction(['Plan week'])), 'full');
    expect(sent.status).toBe(200);
    expect(sent.body).toMatchObject({ revision: 1, syncToken: expect.any(String) });

    const unchanged = await call(
      laptop.client,
      'GET',
      `/api/workspace?syncToken=${encodeURIComponent(laptop.base.syncToken!)}`,
    );
    expect(unchanged.status).toBe(204);

    const stale = await phone.send(phone.stamp(captureAction(['Gym'])), 'full');
    expect(stale.status).toBe(409);
    expect(stale.body).toMatchObject({ code: 'REVISION_CONFLICT' });

    // The phone pulls by token, restamps against the new revision and succeeds.
    const pulled = await call(
      phone.client,
      'GET',
      `/api/workspace?syncToken=${encodeURIComponent(phone.base.syncToken!)}`,
    );
    expect(pulled.status).toBe(200);
    phone.base = pulled.body as WorkspaceDocument;
    expect((await phone.send(phone.stamp(captureAction(['Gym'])), 'full')).status).toBe(200);
    expect(titles(phone.base)).toEqual(['Plan week', 'Gym']);

    const laptopPull = await call(
      laptop.client,
      'GET',
      `/api/workspace?syncToken=${encodeURIComponent(laptop.base.syncToken!)}`,
    );
    expect(titles(laptopPull.body as WorkspaceDocument)).toEqual(['Plan week', 'Gym']);
  });
});

describe('repeated mutation ids', () => {
  it.each(['incremental', 'full'] as const)(
    'are acknowledged without a second effect (%s endpoint)',
    async (endpoint) => {
      const { laptop, service, user } = twoDevices();
      await laptop.download();
      await laptop.send(laptop.stamp(setupAction(['Only'])), endpoint);
      const mutation = laptop.stamp(captureAction(['Once']));
      const request = laptop.request(mutation);
      const first = await laptop.send(mutation, endpoint, request);
      const again = await laptop.send(mutation, endpoint, request);
      expect([first.status, again.status]).toEqual([200, 200]);
      const server = service.control.workspace(user.id).current();
      expect(titles(server)).toEqual(['Only', 'Once']);
      expect(server.revision).toBe(2);
    },
  );

  it('a request applied whose answer was lost is acknowledged when sent again', async () => {
    const { laptop, service, user } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['Start'])));
    const mutation = laptop.stamp(captureAction(['Lost reply']));
    const request = laptop.request(mutation);
    service.control.fail({ path: '/api/workspace/sync/actions', status: 503, applyThenFail: true });
    expect((await laptop.send(mutation, 'incremental', request)).status).toBe(503);
    const retry = await laptop.send(mutation, 'incremental', request);
    expect(retry.status).toBe(200);
    expect((retry.body as ChangesResponse).batches.map((b) => b.revision)).toEqual([2]);
    expect(titles(service.control.workspace(user.id).current())).toEqual(['Start', 'Lost reply']);
  });
});

describe('refused actions', () => {
  it.each([
    {
      name: 'another account',
      request: (d: Device) => ({ ...d.request(d.stamp(captureAction(['X']))), accountId: 'someone-else' }),
      status: 409,
      code: 'ACCOUNT_MISMATCH',
    },
    {
      name: 'a revision from the future',
      request: (d: Device) => ({ ...d.request(d.stamp(captureAction(['X']))), revision: 99 }),
      status: 409,
      code: 'REVISION_CONFLICT',
    },
    {
      name: 'a body that is no action',
      request: (d: Device) => ({ accountId: d.accountId, kind: 'capture' }),
      status: 400,
      code: 'INVALID_ACTION',
    },
    {
      name: 'an action the reducer refuses',
      request: (d: Device) => d.request(d.stamp({ kind: 'undo', batchId: 'no-such-batch' })),
      status: 409,
      code: 'MUTATION_CONFLICT',
    },
  ])('$name', async ({ request, status, code }) => {
    const { laptop, service, user } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['Base'])));
    const before = service.control.workspace(user.id).current();
    const reply = await call(laptop.client, 'POST', '/api/workspace/sync/actions', request(laptop));
    expect(reply.status).toBe(status);
    expect(reply.body).toMatchObject({ code, message: expect.any(String) });
    expect(service.control.workspace(user.id).current()).toEqual(before);
  });

  it('shows the reducer’s own message for a refused action', async () => {
    const { laptop } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['Base'])));
    const reply = await laptop.send(laptop.stamp(setupAction(['Again'])));
    expect(reply.body).toEqual({ message: 'Setup is already complete', code: 'MUTATION_CONFLICT' });
  });
});

describe('edits of another device', () => {
  it('arrive in the next pull', async () => {
    const { laptop, service, user } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['Mine'])));
    service.control.applyAsOtherDevice(user.id, { kind: 'capture', titles: ['From the tablet'] });
    await laptop.pullChanges();
    expect(titles(laptop.base)).toEqual(['Mine', 'From the tablet']);
  });
});

describe('shared passes', () => {
  it('refuse a step made against an older pass version with FOCUS_CONFLICT', async () => {
    const { laptop, phone, service, user } = twoDevices({ focusSyncVersion: 1 });
    expect((await laptop.download()).focusSyncVersion).toBe(1);
    await laptop.send(laptop.stamp(setupAction(['One', 'Two', 'Three', 'Four'])));
    const started = await laptop.send(laptop.stamp({ kind: 'start' }));
    expect(started.status).toBe(200);
    await phone.download();
    const pass = phone.base.pass!;
    expect(pass).toMatchObject({ phase: 'choosing', version: 1 });
    const shown = pass.candidates[pass.cursor]!;

    expect((await laptop.send(laptop.stamp({ kind: 'skip', taskId: shown }))).status).toBe(200);
    const stale = await phone.send(phone.stamp({ kind: 'dot', taskId: shown }));
    expect(stale.status).toBe(409);
    expect(stale.body).toEqual({
      message: 'Focus changed on another device. Review the shared session before continuing.',
      code: 'FOCUS_CONFLICT',
    });
    expect(service.control.workspace(user.id).current().pass?.version).toBe(2);
  });
});

describe('a second shared pass', () => {
  it('is refused with FOCUS_CONFLICT while another device’s pass runs', async () => {
    const { laptop, phone } = twoDevices({ focusSyncVersion: 1 });
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['One', 'Two', 'Three'])));
    await phone.download();
    expect((await laptop.send(laptop.stamp({ kind: 'start' }))).status).toBe(200);
    const second = await phone.send(phone.stamp({ kind: 'start' }));
    expect(second.status).toBe(409);
    expect(second.body).toMatchObject({ code: 'FOCUS_CONFLICT' });
  });

  it('leaves an unshared refusal a MUTATION_CONFLICT', async () => {
    const { laptop } = twoDevices();
    await laptop.download();
    await laptop.send(laptop.stamp(setupAction(['One', 'Two', 'Three'])));
    expect((await laptop.send(laptop.stamp({ kind: 'put-first', taskId: 'missing' }))).body).toMatchObject({
      code: 'MUTATION_CONFLICT',
    });
  });
});

describe('week scores', () => {
  it('are counted against the service clock when answered, not when the action landed', async () => {
    let clock = Date.parse('2026-03-04T12:00:00.000Z'); // a Wednesday
    const service = createDevService({ now: () => clock });
    const user = service.control.createUser();
    const laptop = new Device(service, user.id);
    const phone = new Device(service, user.id);
    await laptop.download();
    await phone.download();
    const at = new Date(clock).toISOString();
    await laptop.send(laptop.stamp(setupAction(['Crossed']), at));
    await laptop.send(laptop.stamp({ kind: 'cross-list', taskId: laptop.base.tasks[0]!.id }, at));
    expect(await laptop.download()).toMatchObject({ weekScore: 1, previousWeekScore: 0 });

    clock += 7 * 24 * 3600 * 1000;
    expect(await laptop.download()).toMatchObject({ weekScore: 0, previousWeekScore: 1 });
    const [page] = await phone.pullChanges();
    expect(page).toMatchObject({ weekScore: 0, previousWeekScore: 1 });
  });
});

describe('a seeded document', () => {
  it('replaces the account’s workspace as one more revision that pulls deliver', async () => {
    const { laptop, phone, service, user } = twoDevices();
    await laptop.download();
    await phone.download();
    await laptop.send(laptop.stamp(setupAction(['Old'])));
    const seeded = structuredClone(laptop.base);
    seeded.accountId = 'ignored';
    seeded.tasks = [{ ...seeded.tasks[0]!, id: 'seed-1', title: 'Seeded' }];
    service.control.workspace(user.id).replaceDocument(seeded);
    const served = await laptop.download();
    expect(served).toMatchObject({ accountId: user.id, revision: 2 });
    expect(served.syncCursor).toBe(service.control.workspace(user.id).cursorFor(2));
    await phone.pullChanges();
    expect(titles(phone.base)).toEqual(['Seeded']);
  });
});
