// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { Button } from './button';
import { Dialog, DialogContent, DialogTitle } from './dialog';
import { Menu, MenuContent, MenuItem, MenuTrigger } from './menu';

afterEach(cleanup);

/** A dialog opened from code, the way the product's dialogs are: by a button or a menu item. */
function Opened({ from, autoFocus = false }: { from: 'button' | 'menu'; autoFocus?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button>Before</Button>
      {from === 'button' ? (
        <Button onClick={() => setOpen(true)}>Open details</Button>
      ) : (
        <Menu>
          <MenuTrigger asChild>
            <Button>More</Button>
          </MenuTrigger>
          <MenuContent>
            <MenuItem onSelect={() => setOpen(true)}>Details</MenuItem>
          </MenuContent>
        </Menu>
      )}
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Details</DialogTitle>
          <input aria-label="Title" autoFocus={autoFocus} />
        </DialogContent>
      </Dialog>
    </>
  );
}

/**
 * A dialog whose button closes it and opens a second one, as "Not now" in task details does.
 * `lingering` keeps the first one's content mounted once closed, as its exit animation does in a
 * browser (jsdom runs none).
 */
function Chained({ lingering = false }: { lingering?: boolean }) {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  const [opened, setOpened] = useState(false);
  return (
    <>
      <Button
        onClick={() => {
          setFirst(true);
          setOpened(true);
        }}
      >
        Open details
      </Button>
      <Dialog open={first} onOpenChange={setFirst}>
        <DialogContent aria-describedby={undefined} forceMount={(lingering && opened) || undefined}>
          <DialogTitle>Details</DialogTitle>
          <Button
            onClick={() => {
              setFirst(false);
              setSecond(true);
            }}
          >
            Later
          </Button>
        </DialogContent>
      </Dialog>
      <Dialog open={second} onOpenChange={setSecond}>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Schedule</DialogTitle>
          <input aria-label="When" />
        </DialogContent>
      </Dialog>
    </>
  );
}

describe('a dialog opened from code', () => {
  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    [
      'its close button',
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Close' })),
    ],
  ])('gives focus back to the button that opened it, closed with %s', async (_name, close) => {
    const user = userEvent.setup();
    render(<Opened from="button" />);
    await user.click(screen.getByRole('button', { name: 'Open details' }));
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
    await close(user);
    expect(screen.queryByRole('dialog')).toBeNull();
    // The primitive hands focus back a moment after the content goes.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open details' })));
  });

  it('whose field takes focus as it mounts, gives focus back to the button that opened it', async () => {
    const user = userEvent.setup();
    render(<Opened from="button" autoFocus />);
    await user.click(screen.getByRole('button', { name: 'Open details' }));
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Title' })).toHaveFocus());
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open details' })));
  });

  it('opened from inside a dialog that closes, gives focus back to the first dialog’s opener', async () => {
    const user = userEvent.setup();
    render(<Chained />);
    await user.click(screen.getByRole('button', { name: 'Open details' }));
    await user.click(await screen.findByRole('button', { name: 'Later' }));
    const second = await screen.findByRole('dialog', { name: 'Schedule' });
    await waitFor(() => expect(second.contains(document.activeElement)).toBe(true));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open details' })));
  });

  it('opened from inside a dialog that is still going, closes on an Escape that comes as focus enters it', async () => {
    const user = userEvent.setup();
    render(<Chained lingering />);
    const opener = screen.getByRole('button', { name: 'Open details' });
    await user.click(opener);
    // The key comes at once, before the primitive has made the new dialog the top layer.
    let statesAtPress: (string | null)[] = [];
    const pressEscape = (event: FocusEvent) => {
      if (statesAtPress.length > 0 || !(event.target instanceof HTMLElement)) return;
      if (event.target.getAttribute('aria-label') !== 'When') return;
      statesAtPress = Array.from(document.querySelectorAll('[role=dialog]'), (d) => d.getAttribute('data-state'));
      event.target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    };
    document.addEventListener('focusin', pressEscape);
    try {
      await user.click(await screen.findByRole('button', { name: 'Later' }));
      // The first dialog is still there, closing, as the key comes.
      await waitFor(() => expect(statesAtPress).toEqual(['closed', 'open']));
      await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Schedule' })).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(opener));
    } finally {
      document.removeEventListener('focusin', pressEscape);
    }
  });

  it('opened from a menu item, gives focus back to the menu’s button', async () => {
    const user = userEvent.setup();
    render(<Opened from="menu" />);
    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Details' }));
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More' })));
  });
});

// On a page of thousands of rows, a style sheet, a class or an attribute on the body, or an
// inherited property restyles every row: the lock touches the root's own overflow only.
describe('a modal dialog’s scroll lock', () => {
  const pageStyle = () => ({
    sheets: document.querySelectorAll('style, link[rel=stylesheet]').length,
    root: Array.from(document.documentElement.attributes, (a) => a.name).filter((name) => name !== 'style'),
    body: Array.from(document.body.attributes, (a) => a.name).filter((name) => name !== 'style'),
    bodyLayout: ['position', 'margin-right', 'padding-right', 'overflow'].map((p) =>
      document.body.style.getPropertyValue(p),
    ),
  });

  it('holds the page while one dialog or the next is open, and lets it go after the last', async () => {
    const user = userEvent.setup();
    render(<Chained />);
    const before = pageStyle();

    await user.click(screen.getByRole('button', { name: 'Open details' }));
    await screen.findByRole('dialog', { name: 'Details' });
    expect(pageStyle()).toEqual(before);
    expect(document.documentElement.style.overflow).toBe('hidden');

    // One dialog closing as the next opens: the page stays held.
    await user.click(screen.getByRole('button', { name: 'Later' }));
    await screen.findByRole('dialog', { name: 'Schedule' });
    expect(pageStyle()).toEqual(before);
    expect(document.documentElement.style.overflow).toBe('hidden');

    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.documentElement.style.overflow).toBe('');
    expect(pageStyle()).toEqual(before);
  });
});
