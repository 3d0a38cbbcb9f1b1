import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState, type ComponentProps } from 'react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { DismissableLayer } from 'radix-ui/internal';
import { XIcon } from 'lucide-react';
import { Button } from './button';
import { cn } from './cn';

// Asks the dialog around a content to close, as its own Escape would.
const RequestClose = createContext<() => void>(() => {});

// Whether the dialog around is open, for its overlay's state.
const DialogShown = createContext(false);

export function Dialog({
  open,
  defaultOpen = false,
  onOpenChange,
  ...props
}: ComponentProps<typeof DialogPrimitive.Root>) {
  // Held here when the caller leaves it to the dialog, so that the content can close it too.
  const [ownOpen, setOwnOpen] = useState(defaultOpen);
  const change = (next: boolean) => {
    if (open === undefined) setOwnOpen(next);
    onOpenChange?.(next);
  };
  const latest = useRef(change);
  latest.current = change;
  const requestClose = useCallback(() => latest.current(false), []);
  const shown = open ?? ownOpen;
  return (
    <RequestClose.Provider value={requestClose}>
      <DialogShown.Provider value={shown}>
        <DialogPrimitive.Root data-slot="dialog" open={shown} onOpenChange={change} {...props} />
      </DialogShown.Provider>
    </RequestClose.Provider>
  );
}

export function DialogTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

// Open modal dialogs; the page does not scroll under them.
let scrollLocks = 0;

/**
 * Holds the page still while a modal dialog is open. Only the root's own overflow changes: no
 * inherited property, class, attribute or style sheet that would restyle every element of a long
 * page (the primitive's overlay does all of these, and moves the body, so it is not used).
 */
function useScrollLock(active: boolean): void {
  useLayoutEffect(() => {
    if (!active) return;
    const root = document.documentElement;
    if (scrollLocks++ === 0) root.style.overflow = 'hidden';
    return () => {
      if (--scrollLocks === 0) root.style.removeProperty('overflow');
    };
  }, [active]);
}

// Modal layers stack above the account bar's controls, which are raised over the desktop title
// strip (z 101), so a modal dims them like the rest of the window. Mounted and animated out with the
// content (the portal gives each of its children its own presence).
// A click on it closes the dialog, as on the primitive's own overlay.
export function DialogOverlay({ className, ref, ...props }: ComponentProps<'div'>) {
  const open = useContext(DialogShown);
  useScrollLock(open);
  const surface = DismissableLayer.useDismissableLayerSurface();
  const refs = useCallback(
    (node: HTMLDivElement | null) => {
      surface(node);
      if (typeof ref === 'function') ref(node);
      else if (ref) ref.current = node;
    },
    [surface, ref],
  );
  return (
    <div
      ref={refs}
      data-slot="dialog-overlay"
      data-state={open ? 'open' : 'closed'}
      className={cn(
        // The page under a modal takes no pointer; its overlay does.
        'pointer-events-auto fixed inset-0 z-[105] bg-black/10 supports-[backdrop-filter]:backdrop-blur-xs',
        'data-[state=open]:animate-overlay-in data-[state=closed]:animate-overlay-out',
        className,
      )}
      {...props}
    />
  );
}

/**
 * The control a dialog opens from. A dialog opened from a menu item belongs to the button that
 * opened the menu (the menu names it), since the item goes away with the menu.
 */
function openerOfDialog(active: Element | null): HTMLElement | null {
  if (!(active instanceof HTMLElement)) return null;
  const menu = active.closest('[role="menu"]');
  if (!menu) return active;
  const trigger = document.getElementById(menu.getAttribute('aria-labelledby') ?? '');
  return trigger instanceof HTMLElement ? trigger : null;
}

const CONTENT = '[data-slot="dialog-content"]';

// The openers of each open dialog, nearest first. A dialog opened from a control inside another
// (which closes as it opens) falls back to the outer dialog's opener once that control is gone.
const openerChains = new WeakMap<Element, HTMLElement[]>();

// The openers of a dialog that has just gone: one opened in the same moment from a control inside
// it finds focus already dropped on the page.
let justClosed: HTMLElement[] = [];

function openersOf(active: Element | null): HTMLElement[] {
  const own = openerOfDialog(active);
  if (!own || own === document.body) return justClosed;
  const host = own.closest(CONTENT);
  return [own, ...((host && openerChains.get(host)) ?? [])];
}

// Every dialog content in the page, oldest first, and how to close each.
const mountedContents: Element[] = [];
const closers = new WeakMap<Element, () => void>();

/** The dialog opened last that is still open. */
const newestOpen = () => mountedContents.findLast((content) => content.getAttribute('data-state') === 'open');

const otherDialogOpen = (self: Element) =>
  Array.from(document.querySelectorAll(`${CONTENT}[data-state="open"]`)).some((dialog) => dialog !== self);

export type DialogContentProps = ComponentProps<typeof DialogPrimitive.Content> & {
  positioning?: 'centered' | 'custom';
  showCloseButton?: boolean;
  overlayClassName?: string;
};

export function DialogContent({
  positioning = 'centered',
  showCloseButton = true,
  overlayClassName,
  className,
  children,
  onOpenAutoFocus,
  onCloseAutoFocus,
  onFocusCapture,
  onEscapeKeyDown,
  forceMount,
  ref,
  ...props
}: DialogContentProps) {
  // Focus goes back to what had it when the dialog opened. Most dialogs open from code (a row's
  // menu, a shortcut), where the primitive would only return it to a trigger and else drop it on
  // the page. Read as the content opens, before focus moves into it.
  const openers = useRef<HTMLElement[]>([]);
  const remember = (content: EventTarget | null, active: Element | null) => {
    openers.current = openersOf(active);
    if (content instanceof Element) openerChains.set(content, openers.current);
  };
  const outerRef = useRef(ref);
  outerRef.current = ref;
  const requestClose = useContext(RequestClose);
  const self = useRef<HTMLDivElement | null>(null);
  // Stable, so that it is called with null only when the content goes.
  const contentRef = useCallback(
    (node: HTMLDivElement | null) => {
      const outer = outerRef.current;
      if (typeof outer === 'function') outer(node);
      else if (outer) outer.current = node;
      if (self.current) mountedContents.splice(mountedContents.indexOf(self.current), 1);
      self.current = node;
      if (node) {
        mountedContents.push(node);
        closers.set(node, requestClose);
      }
      if (node || openers.current.length === 0) return;
      const chain = openers.current;
      justClosed = chain;
      setTimeout(() => {
        if (justClosed === chain) justClosed = [];
      }, 0);
    },
    [requestClose],
  );
  return (
    <DialogPortal forceMount={forceMount}>
      <DialogOverlay className={overlayClassName} />
      <DialogPrimitive.Content
        ref={contentRef}
        forceMount={forceMount}
        data-slot="dialog-content"
        data-positioning={positioning}
        onOpenAutoFocus={(event) => {
          remember(event.currentTarget, document.activeElement);
          onOpenAutoFocus?.(event);
        }}
        onEscapeKeyDown={(event) => {
          onEscapeKeyDown?.(event);
          if (event.defaultPrevented) return;
          // The primitive makes a dialog the top layer a render after it mounts, while focus is
          // already in it. An Escape in between reaches the dialog below, often one that is just
          // closing, and would be lost: it belongs to the dialog opened last.
          const newest = newestOpen();
          if (!newest || newest === self.current) return;
          event.preventDefault();
          closers.get(newest)?.();
        }}
        onFocusCapture={(event) => {
          onFocusCapture?.(event);
          // A field that focuses itself as it mounts takes focus before the open event, which then
          // does not come: the opener is where focus came from.
          const from = event.relatedTarget;
          if (openers.current.length === 0 && from instanceof Element && !event.currentTarget.contains(from)) {
            remember(event.currentTarget, from);
          }
        }}
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          const chain = openers.current;
          openers.current = [];
          if (event.defaultPrevented) return;
          const back = chain.find(
            (element) => element.isConnected && !element.closest(`${CONTENT}[data-state="closed"]`),
          );
          if (!back) return;
          event.preventDefault();
          // A dialog opened from this one keeps the focus; it hands it back when it closes.
          if (event.currentTarget instanceof Element && otherDialogOpen(event.currentTarget)) return;
          back.focus({ preventScroll: true });
        }}
        className={cn(
          'fixed z-[105] grid w-full max-w-[calc(100%-2rem)] gap-4 rounded-xl bg-popover p-4 text-sm text-popover-foreground ring-1 ring-foreground/10 outline-none sm:max-w-sm',
          'data-[state=open]:animate-popup-in data-[state=closed]:animate-popup-out',
          positioning === 'centered' && 'top-1/2 left-1/2 -translate-x-1/2 -translate-y-1/2',
          className,
        )}
        {...props}
      >
        {children}
        {showCloseButton && (
          <DialogPrimitive.Close data-slot="dialog-close" asChild>
            <Button variant="ghost" size="icon-sm" className="absolute top-2 right-2">
              <XIcon />
              <span className="sr-only">Close</span>
            </Button>
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="dialog-header" className={cn('flex flex-col gap-2', className)} {...props} />;
}

export function DialogFooter({
  showCloseButton = false,
  className,
  children,
  ...props
}: ComponentProps<'div'> & { showCloseButton?: boolean }) {
  return (
    <div
      data-slot="dialog-footer"
      className={cn(
        '-mx-4 -mb-4 flex flex-col-reverse gap-2 rounded-b-xl border-t bg-muted/50 p-4 sm:flex-row sm:justify-end',
        className,
      )}
      {...props}
    >
      {children}
      {showCloseButton && (
        <DialogPrimitive.Close asChild>
          <Button variant="outline">Close</Button>
        </DialogPrimitive.Close>
      )}
    </div>
  );
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title
      data-slot="dialog-title"
      className={cn('text-base leading-none font-medium', className)}
      {...props}
    />
  );
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={cn(
        'text-sm text-muted-foreground [&_a]:underline [&_a]:underline-offset-3 [&_a:hover]:text-foreground',
        className,
      )}
      {...props}
    />
  );
}
