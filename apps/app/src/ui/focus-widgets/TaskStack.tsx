import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { ChevronDownIcon, ChevronUpIcon } from 'lucide-react';
import { cn, phaseMs } from '@/ui';
import { CrossMarks } from './CrossMarks';
import { placeStackList } from './stackPlacement';
import type { StackItem } from './stackItems';

export type TaskStackItem = Pick<StackItem, 'id' | 'title' | 'completed' | 'marks'>;

export interface TaskStackProps {
  /** The picks, the one worked on now first. */
  stack: readonly TaskStackItem[];
  expanded: boolean;
  busy: boolean;
  className?: string;
  queue?: boolean;
  label?: string;
  listId?: string;
  keyboardHint?: boolean;
  compact?: boolean;
  /** Shown in the card's header in place of the toggle; a stack with a status does not open. */
  status?: ReactNode;
  aside?: ReactNode;
  children?: ReactNode;
  onToggle: () => void;
}

const OPEN_MS = 180;

// Engines without the popover API get the same fixed, top-stacked list without the attribute,
// which would otherwise keep it hidden for good.
const POPOVER = typeof HTMLElement !== 'undefined' && 'showPopover' in HTMLElement.prototype;

/** Keeps the open list placed against its anchor and closes it on an outside press or Escape. */
function useOpenList(
  open: boolean,
  list: React.RefObject<HTMLOListElement | null>,
  anchor: React.RefObject<HTMLElement | null>,
  toggle: React.RefObject<HTMLButtonElement | null>,
  onToggle: () => void,
) {
  const toggleRef = useRef(onToggle);
  toggleRef.current = onToggle;

  useLayoutEffect(() => {
    const listEl = list.current;
    if (!open || !listEl) return;
    let upward = false;
    const place = () => {
      const anchorEl = anchor.current;
      if (!anchorEl) return;
      const r = anchorEl.getBoundingClientRect();
      const p = placeStackList(r, { width: window.innerWidth, height: window.innerHeight });
      upward = p.upward;
      Object.assign(listEl.style, {
        position: 'fixed',
        margin: '0',
        inset: 'auto',
        left: `${p.left}px`,
        width: `${p.width}px`,
        maxHeight: `${p.maxHeight}px`,
        top: p.upward ? 'auto' : `${p.offset}px`,
        bottom: p.upward ? `${p.offset}px` : 'auto',
        transformOrigin: p.upward ? 'bottom' : 'top',
      });
      listEl.dataset.side = p.upward ? 'top' : 'bottom';
    };
    if (typeof listEl.showPopover === 'function' && !listEl.matches?.(':popover-open')) listEl.showPopover();
    place();
    const duration = phaseMs(OPEN_MS);
    if (duration > 0 && typeof listEl.animate === 'function') {
      const off = upward ? 6 : -6;
      listEl.animate(
        [
          { opacity: 0, transform: `translateY(${off}px) scaleY(0.96)` },
          { opacity: 1, transform: 'none' },
        ],
        { duration, easing: 'ease-out' },
      );
    }
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    if (anchor.current) observer?.observe(anchor.current);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);

    const onPress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (listEl.contains(target) || toggle.current?.contains(target)) return;
      toggleRef.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      toggleRef.current();
      toggle.current?.focus();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
      if (typeof listEl.hidePopover === 'function' && listEl.matches?.(':popover-open')) listEl.hidePopover();
    };
  }, [open, list, anchor, toggle]);
}

function CountBadge({ n, className }: { n: number; className?: string }) {
  return (
    <span
      className={cn(
        'flex size-6 shrink-0 items-center justify-center rounded-full font-mono text-[11px] font-medium tabular-nums',
        className,
      )}
    >
      {n}
    </span>
  );
}

/** The picks of a pass: the current one on top, the rest in a list that opens on demand. */
export function TaskStack({
  stack,
  expanded,
  busy,
  className,
  queue = false,
  label = queue ? 'Your queue' : 'Your stack',
  listId = 'stack-picks',
  keyboardHint = false,
  compact = false,
  status,
  aside,
  children,
  onToggle,
}: TaskStackProps) {
  const count = stack.length;
  const expandable = count > 1 && status === undefined;
  const open = expandable && expanded;
  const card = children !== undefined;

  const list = useRef<HTMLOListElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const anchor = useRef<HTMLElement>(null);
  useOpenList(open, list, card ? anchor : toggle, toggle, onToggle);

  const rest = stack.slice(1);
  const edges = Math.min(Math.max(count - 1, 0), 4);
  const first = stack[0];
  if (!card && !first) return null;

  const toggleProps = expandable ? { 'aria-expanded': open, 'aria-controls': listId } : {};

  const header = card ? (
    <div className="flex min-h-5 items-center font-mono text-[10px] tracking-wider uppercase">
      {status !== undefined ? (
        status
      ) : (
        <button
          ref={toggle}
          type="button"
          disabled={busy || !expandable}
          onClick={onToggle}
          className="flex items-center gap-1 rounded-sm text-muted-foreground uppercase outline-none hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring disabled:hover:text-muted-foreground"
          {...toggleProps}
        >
          {`${count} in stack`}
          {expandable && (
            <ChevronDownIcon aria-hidden="true" className={cn('size-3 transition-transform', open && 'rotate-180')} />
          )}
        </button>
      )}
    </div>
  ) : (
    <>
      <div className="mb-1.5 flex items-center justify-between font-mono text-[10px] tracking-wider text-muted-foreground uppercase">
        <span>{`${queue ? 'Your queue' : 'Your stack'} · ${count}`}</span>
        {open && keyboardHint && <span className="hidden md:inline">S to close</span>}
      </div>
      <button
        ref={toggle}
        type="button"
        disabled={busy || !expandable}
        onClick={onToggle}
        className={cn(
          'relative z-[1] flex w-full items-center gap-3 rounded-2xl border border-border bg-card px-3 text-left outline-none',
          'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring',
          'enabled:hover:bg-muted disabled:cursor-default',
          compact ? 'min-h-10 text-sm' : 'min-h-12 text-base',
        )}
        {...toggleProps}
      >
        <CountBadge n={count} className="bg-primary text-primary-foreground" />
        {first && (
          <span
            data-first-title=""
            className={cn(
              'line-clamp-2 min-w-0 flex-1 font-medium',
              first.completed && 'text-muted-foreground line-through decoration-primary',
            )}
          >
            {first.title}
          </span>
        )}
        {expandable &&
          (open ? (
            <ChevronUpIcon aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
          ) : (
            <ChevronDownIcon aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
          ))}
      </button>
    </>
  );

  return (
    <div className={cn('relative', className)} data-slot="task-stack">
      {card ? (
        <section
          ref={anchor as React.RefObject<HTMLElement>}
          className="relative z-[1] flex flex-col gap-2 rounded-2xl border border-border bg-card p-3"
        >
          {header}
          {aside}
          {children}
        </section>
      ) : (
        header
      )}
      {edges > 0 && (
        <div aria-hidden="true" className={cn('transition-opacity duration-150', open && 'opacity-0')}>
          {Array.from({ length: edges }, (_, i) => {
            const inset = Math.min((i + 1) * 12, 48);
            return (
              <div
                key={i}
                data-stack-edge=""
                className={cn('rounded-b-xl border border-t-0 border-border bg-card', compact ? 'h-[5px]' : 'h-[7px]')}
                style={{ marginLeft: inset, marginRight: inset, opacity: 1 - i * 0.2 }}
              />
            );
          })}
        </div>
      )}
      {expandable && (
        <ol
          ref={list}
          id={listId}
          aria-label={label}
          popover={POPOVER ? 'manual' : undefined}
          hidden={!open}
          className="z-50 m-0 overflow-y-auto rounded-2xl border border-border bg-popover p-1 text-popover-foreground shadow-lg"
        >
          {/* Rows count down to 1; the last row is the first pick. */}
          {open &&
            rest.map((item, i) => (
              <li
                key={item.id}
                className={cn('flex items-center gap-3 rounded-xl px-2', compact ? 'min-h-9 text-sm' : 'min-h-11')}
              >
                <CountBadge n={count - i - 1} className="border border-border text-muted-foreground" />
                <span className="min-w-0 flex-1 truncate">{item.title}</span>
                <CrossMarks count={item.marks} />
                {i === rest.length - 1 && (
                  <span className="font-mono text-[10px] tracking-wider text-muted-foreground uppercase">FIRST</span>
                )}
              </li>
            ))}
        </ol>
      )}
    </div>
  );
}
