import type { ComponentProps, PointerEvent, RefObject } from 'react';
import type { DragPhase, DragToCross } from '../gestures';
import { LoaderCircle } from 'lucide-react';
import { Tooltip, cn } from '@/ui';
import { useRowBusy, useRowStateStore } from './rowState';

export interface CrossHandleProps {
  title: string;
  completed: boolean;
  dotted: boolean;
  saving: boolean;
  /** Disabled for the row's own reasons; the handle also follows the workspace's busy state itself. */
  disabled: boolean;
  drag: DragToCross;
  onCross: () => void;
}

const active = (phase: DragPhase) => phase === 'dragging' || phase === 'snapped';

function HandleDot({ completed, dotted, dragging }: { completed: boolean; dotted: boolean; dragging: boolean }) {
  if (dragging) {
    return (
      <span
        data-dot="dragging"
        className={cn(
          'size-3.5 rounded-full border-2 border-background',
          completed
            ? 'bg-foreground shadow-[0_0_0_7px_color-mix(in_oklab,var(--foreground)_10%,transparent)]'
            : 'bg-primary shadow-[0_0_0_7px_color-mix(in_oklab,var(--primary)_12%,transparent)]',
        )}
      />
    );
  }
  const state = completed ? 'crossed' : dotted ? 'picked' : 'open';
  return (
    <span
      data-dot={state}
      className={cn(
        'size-2.5 rounded-full',
        state === 'crossed' && 'bg-border',
        state === 'picked' && 'bg-foreground',
        state === 'open' && 'border border-muted-foreground',
      )}
    />
  );
}

type HandleButtonProps = ComponentProps<'button'> & {
  rowDisabled: boolean;
  onGrab: (event: PointerEvent<HTMLButtonElement>) => void;
};

// The one part of a row that follows the workspace's busy state: an action re-renders this button
// in every row, so it is kept apart from the row and from the hint around it.
function HandleButton({ rowDisabled, onGrab, onPointerDown, ...props }: HandleButtonProps) {
  const busy = useRowBusy();
  const rows = useRowStateStore();
  return (
    <button
      {...props}
      disabled={rowDisabled || busy}
      onPointerDown={(event) => {
        if (!rows.state.busy) onGrab(event);
        onPointerDown?.(event);
      }}
    />
  );
}

/** The slot the handle is dragged out of, and the handle itself. */
export function CrossHandle({
  title,
  completed,
  dotted,
  saving,
  disabled: rowDisabled,
  drag,
  onCross,
}: CrossHandleProps) {
  const dragging = active(drag.phase);
  const { onPointerDown, ...handlers } = drag.handlers;
  return (
    <span
      ref={drag.origin as RefObject<HTMLSpanElement | null>}
      data-no-long-press=""
      className="relative flex size-8 shrink-0 items-center justify-center"
    >
      {dragging && <span aria-hidden="true" className="size-2.5 rounded-full border border-muted-foreground/60" />}
      <Tooltip
        content={completed ? 'Drag right again to delete, or press Enter' : 'Drag right to cross off, or press Enter'}
        // A hover just before the press may still open the hint; it stays out of the way of the drag.
        className={cn(drag.phase !== 'idle' && 'hidden')}
      >
        <HandleButton
          rowDisabled={rowDisabled}
          onGrab={onPointerDown}
          type="button"
          aria-label={completed ? `Cross off again to delete: ${title}` : `Cross off: ${title}`}
          aria-busy={saving || undefined}
          className={cn(
            'absolute inset-0 z-10 flex size-8 touch-none items-center justify-center rounded-full outline-none select-none',
            'focus-visible:ring-[3px] focus-visible:ring-ring disabled:cursor-default',
            drag.phase === 'snapped' && 'opacity-0',
            !dragging && 'cursor-grab',
          )}
          style={{ transform: `translateX(${drag.distance}px)` }}
          // Only keyboard activation (detail 0) crosses here; the pointer crosses by dragging.
          onClick={(event) => {
            if (event.detail === 0) onCross();
          }}
          {...handlers}
        >
          {saving ? (
            <LoaderCircle
              role="status"
              aria-label="Saving task"
              className="size-4 animate-spin motion-reduce:animate-none"
            />
          ) : (
            <HandleDot completed={completed} dotted={dotted} dragging={dragging} />
          )}
        </HandleButton>
      </Tooltip>
    </span>
  );
}
