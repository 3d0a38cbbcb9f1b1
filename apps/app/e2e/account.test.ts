import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
  createDevService,
  createTestCertificates,
  listen,
  type DevService,
  type RunningServer,
} from '../../dev-service/src';
import { launchBrowser } from './support/browser';

// Account journeys in Chromium against the dev service, which serves the built app on its own
// origin over HTTPS (a throwaway CA), as the service and the web app share one origin.
let browser: Browser;
let service: DevService;
let server: RunningServer;
let cleanupCerts: (() => Promise<void>) | undefined;

beforeAll(async () => {
  const certificates = await createTestCertificates();
  cleanupCerts = certificates.cleanup;
  // A second profile asks for a code for the same address moments later; the service's own wait is cut short.
  service = createDevService({ staticDir: inject('buildDir'), resendAfterSeconds: 1 });
  server = await listen(service, { tls: { key: certificates.key, cert: certificates.cert } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await cleanupCerts?.();
});

type Store = typeof import('../src/store');

// Whole journeys through sign-in, sync and several pages; a busy machine makes them slow.
const JOURNEY_MS = 240_000;

async function profile<T>(run: (context: BrowserContext) => Promise<T>): Promise<T> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1200, height: 860 } });
  context.setDefaultTimeout(45_000);
  try {
    return await run(context);
  } finally {
    await context.close();
  }
}

/** The device's own guest workspace, set up with these tasks before anyone signs in. */
async function guestWith(page: Page, titles: string[]): Promise<void> {
  await page.goto(`${server.origin}/store-harness`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  await page.evaluate(async (setupTitles) => {
    const store = (window as unknown as { quorvStore: Store }).quorvStore;
    await store.openOfflineDb();
    await store.ensureLocalRows();
    await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: setupTitles });
  }, titles);
}

/** Signs in on the sign-in page with the code the service "mailed", and waits for the list (or `landed`). */
async function signInWithEmail(
  page: Page,
  email: string,
  landed: (path: string) => boolean = (path) => path === '/app/list',
): Promise<void> {
  await page.goto(`${server.origin}/app/sign-in`);
  await page.getByLabel('Email address').fill(email);
  await page.getByRole('button', { name: 'Send email code' }).click();
  const codeField = page.getByLabel('Six-digit code');
  await codeField.waitFor();
  const mail = service.control
    .mailbox()
    .filter((m) => m.to === email)
    .at(-1)!;
  await codeField.fill(mail.code);
  await page.getByRole('button', { name: 'Verify code' }).click();
  await page.waitForURL((url) => landed(url.pathname));
}

const synced = (page: Page) => page.getByRole('button', { name: 'Sync status: Synced' }).first().waitFor();
const taskRow = (page: Page, title: string) => page.locator('li[data-task-id]', { hasText: title }).first();

async function addTask(page: Page, title: string): Promise<void> {
  const input = page.getByRole('textbox', { name: 'Add a task to the list' });
  await input.fill(title);
  await input.press('Enter');
  await taskRow(page, title).waitFor();
}

describe('account journeys', () => {
  it(
    'a new user signs in with an email code, syncs, and sees the same tasks in a second browser profile',
    async () => {
      const email = `new-${Date.now()}@example.test`;
      await profile(async (first) => {
        const page = await first.newPage();
        await guestWith(page, ['Plan the week']);
        await signInWithEmail(page, email);
        await synced(page);
        // The status can still read "Synced" from before the task was added (the row shows before
        // the status reads the queue again): wait for the service to accept the task itself.
        const accepted = page.waitForResponse(
          (response) =>
            response.request().method() === 'POST' &&
            response.url().includes('/actions') &&
            !!response.request().postData()?.includes('Call the plumber') &&
            response.ok(),
        );
        await addTask(page, 'Call the plumber');
        await accepted;
        await expect
          .poll(
            async () =>
              await page
                .getByRole('button', { name: /^Sync status:/ })
                .first()
                .getAttribute('aria-label'),
          )
          .toBe('Sync status: Synced');
      });
      await profile(async (second) => {
        const page = await second.newPage();
        await signInWithEmail(page, email);
        await taskRow(page, 'Call the plumber').waitFor();
        await taskRow(page, 'Plan the week').waitFor();
        await synced(page);
      });
    },
    JOURNEY_MS,
  );

  it(
    'connects an app through the consent page, lists it in Settings and disconnects it',
    async () => {
      const email = `connect-${Date.now()}@example.test`;
      await profile(async (context) => {
        await context.route('https://client.example.test/**', (route) =>
          route.fulfill({ status: 200, contentType: 'text/html', body: '<p>Client received the answer</p>' }),
        );
        const page = await context.newPage();
        await guestWith(page, ['First task']);
        await signInWithEmail(page, email);
        await synced(page);

        const transaction = service.control.createConsentTransaction({
          clientName: 'Claude',
          clientId: 'https://claude.ai/oauth',
          scopes: ['offline_access', 'tasks:read', 'tasks:write'],
        });
        await page.goto(`${server.origin}/app/connect?transaction=${transaction}`);
        await page.getByRole('heading', { name: 'Connect Claude' }).waitFor();
        await page.getByRole('button', { name: 'Allow' }).click();
        await page.waitForURL((url) => url.host === 'client.example.test');
        expect(new URL(page.url()).searchParams.get('code')).toMatch(/^[A-Za-z0-9_-]{43}$/);

        await page.goto(`${server.origin}/app/settings`);
        const section = page.getByRole('region', { name: 'Connected apps' });
        await section.getByText('Claude', { exact: true }).waitFor();
        await expect
          .poll(() => section.getByText(/^View your tasks/).textContent())
          .toBe(
            'View your tasks, lists, and progress · Create and change your tasks · Stay connected for up to 30 days',
          );
        await page.getByRole('region', { name: 'Sign-in methods' }).getByText('Email').waitFor();
        // The account's sections are each shown once, however often the page re-renders.
        await page.getByRole('region', { name: 'Marketing emails' }).getByRole('checkbox').waitFor();
        expect(await page.getByRole('region', { name: 'Marketing emails' }).count()).toBe(1);
        expect(await page.getByRole('region', { name: 'Connected apps' }).count()).toBe(1);
        await section.getByRole('button', { name: 'Disconnect' }).click();
        await section.getByText('AI assistants you connect to Quorvanel appear here.').waitFor();
      });
    },
    JOURNEY_MS,
  );

  it(
    'a focus pass under way on the guest workspace goes on, with its time, after signing in',
    async () => {
      const email = `focus-${Date.now()}@example.test`;
      const user = service.control.createUser({ name: 'Fay', email, methods: ['email'] });
      await profile(async (context) => {
        const page = await context.newPage();
        await guestWith(page, ['Write the report', 'Call Ben']);
        // A pass in focus on the first task, its timer running for 6:55 already.
        const passId = await page.evaluate(async () => {
          const store = (window as unknown as { quorvStore: Store }).quorvStore;
          let doc = await store.runAction('guest', { kind: 'start' });
          while (doc.pass?.phase === 'choosing') {
            doc = await store.runAction('guest', { kind: 'skip', taskId: doc.pass.candidates[doc.pass.cursor]! });
          }
          const row = (await store.offlineDb.workspaces.get('guest'))!;
          const pass = { ...doc.pass!, focusStartedAt: new Date(Date.now() - 415_000).toISOString() };
          await store.offlineDb.workspaces.put({ ...row, local: { ...row.local, pass } });
          return pass.id;
        });
        const focused = () => page.getByRole('heading', { level: 1 }).textContent();
        const minutes = async () =>
          Number((await page.locator('[role="timer"] [data-clock-digits]').textContent())!.split(':')[0]);
        await page.goto(`${server.origin}/app/focus`);
        await expect.poll(focused).toBe('Write the report');

        // The pass under way may take the app straight back to the focus screen.
        await signInWithEmail(page, email, (path) => path === '/app/list' || path === '/app/focus');
        await synced(page);
        // "Synced" speaks of the account's copy, pulled before the guest's work is combined into
        // it and uploaded (and when a newer session check overtakes this one, the next check
        // combines): wait for the service to hold the pass.
        await expect
          .poll(
            () =>
              service.control
                .workspace(user.id)
                .current()
                .passHistory.map((entry) => entry.id),
            {
              timeout: 45_000,
            },
          )
          .toEqual([passId]);

        await page.goto(`${server.origin}/app/focus`);
        await expect.poll(focused).toBe('Write the report');
        expect(await page.getByText('A clear stack. A fresh start.').count()).toBe(0);
        // Counting on from 6:55, not from nought.
        expect(await minutes()).toBeGreaterThanOrEqual(6);
      });
    },
    JOURNEY_MS,
  );

  it(
    'deletes the account and keeps the separate guest work on the device',
    async () => {
      const email = `delete-${Date.now()}@example.test`;
      const existing = service.control.createUser({ name: 'Dana', email, methods: ['email'] });
      service.control.applyAsOtherDevice(existing.id, { kind: 'setup', timezone: 'UTC', titles: ['Account task'] });
      await profile(async (context) => {
        const page = await context.newPage();
        await guestWith(page, ['Guest notebook']);
        await signInWithEmail(page, email);
        // Both sides have tasks: the user keeps them separate.
        await page.getByRole('button', { name: 'Keep separate' }).click();
        await taskRow(page, 'Account task').waitFor();

        await page.goto(`${server.origin}/app/settings`);
        await page.getByRole('link', { name: 'Delete account' }).click();
        await page.getByText('Delete your Quorvanel account (Dana) and all synced tasks', { exact: false }).waitFor();
        const confirm = page.getByRole('button', { name: 'Permanently delete account' });
        await page.getByLabel('Type DELETE to confirm').fill('delete');
        expect(await confirm.isDisabled()).toBe(true);
        await page.getByLabel('Type DELETE to confirm').fill('DELETE');
        await confirm.click();
        await page
          .getByText(
            'Your Quorvanel account and synced workspace have been deleted. Your account data on this device has been removed.',
          )
          .waitFor();
        expect(service.control.user(existing.id)?.deleted).toBe(true);

        await page.getByRole('link', { name: 'Back to settings' }).click();
        await page.goto(`${server.origin}/app/list`);
        await taskRow(page, 'Guest notebook').waitFor();
        expect(await taskRow(page, 'Account task').count()).toBe(0);
      });
    },
    JOURNEY_MS,
  );
});
