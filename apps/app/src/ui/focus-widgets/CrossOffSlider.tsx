import { useEffect, useId, useRef, useState } from 'react';
import { ArrowRightIcon, LoaderCircleIcon } from 'lucide-react';
import { cn } from '@/ui';
import { useAbandonOnLeave } from '@/ui/abandonOnLeave';
import { useCrossHint } from './crossHint';
import './slider.css';

/** A release at or past this value crosses the task off; the thumb rarely lands exactly on 100. */
export const CROSS_AT = 95;

export interface CrossOffSliderProps {
  busy: boolean;
  progress: number;
  /** Title of the task after this one. */
  next?: string;
  compact?: boolean;
  onCross: () => Promise<unknown>;
  setProgress: (value: number) => void;
  rebound: () => void;
}

export function sliderLabel(saving: boolean, progress: number, compact: boolean, hasNext: boolean): string {
  if (saving) return 'Saving…';
  if (progress > 0) return compact || hasNext ? 'Release at the end' : 'Keep going — release at the end';
  return compact && hasNext ? 'Slide' : 'Slide to cross it off';
}

export function CrossOffSlider({
  busy,
  progress,
  next,
  compact = false,
  onCross,
  setProgress,
  rebound,
}: CrossOffSliderProps) {
  const [saving, setSaving] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const hintThumb = useRef<HTMLSpanElement>(null);
  const crossing = useRef(false);
  const shown = useRef(true);
  const pointer = useRef<{ id: number; stop: () => void } | null>(null);
  const descriptionId = useId();

  // Window listeners and async crossings read the props of the latest render.
  const latest = useRef({ busy, onCross, setProgress, rebound });
  latest.current = { busy, onCross, setProgress, rebound };

  const actions = useRef({
    forgetPointer() {
      pointer.current?.stop();
      pointer.current = null;
    },
    async cross() {
      if (latest.current.busy || crossing.current) return;
      crossing.current = true;
      actions.current.forgetPointer();
      latest.current.setProgress(100);
      setSaving(true);
      try {
        await latest.current.onCross();
      } catch {
        // The owner reports the failure; the slider only springs back.
      } finally {
        crossing.current = false;
        setSaving(false);
        // A crossing that took the slider away (the task is now crossed off) has no thumb to
        // spring back: settle at 0 at once instead of redrawing the owner on every frame of an
        // unseen bounce.
        if (shown.current) latest.current.rebound();
        else latest.current.setProgress(0);
      }
    },
    release() {
      actions.current.forgetPointer();
      if (crossing.current) return;
      const value = Number(input.current?.value ?? 0);
      if (value >= CROSS_AT && !latest.current.busy) void actions.current.cross();
      else latest.current.rebound();
    },
    cancel() {
      if (!pointer.current) return;
      actions.current.forgetPointer();
      if (!crossing.current) latest.current.rebound();
    },
  });

  // A drag abandoned by switching away (blur, hidden page) or by unmounting never crosses.
  useAbandonOnLeave(actions.current.cancel);
  useEffect(() => {
    const { cancel } = actions.current;
    shown.current = true;
    return () => {
      shown.current = false;
      cancel();
    };
  }, []);

  const onPointerDown = (event: React.PointerEvent<HTMLInputElement>) => {
    if (!event.isPrimary || event.button !== 0 || busy || crossing.current) return;
    actions.current.forgetPointer();
    const id = event.pointerId;
    const onUp = (e: PointerEvent) => {
      if (e.pointerId === id) actions.current.release();
    };
    const onCancel = (e: PointerEvent) => {
      if (e.pointerId === id) actions.current.cancel();
    };
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', onCancel, true);
    pointer.current = {
      id,
      stop: () => {
        window.removeEventListener('pointerup', onUp, true);
        window.removeEventListener('pointercancel', onCancel, true);
      },
    };
    setProgress(Number(event.currentTarget.value));
  };

  const onKeyUp = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'End' || event.key === 'ArrowRight') actions.current.release();
  };

  const hasNext = next !== undefined && next !== '';
  const label = sliderLabel(saving, progress, compact, hasNext);
  const idle = !busy && !saving && progress === 0;
  useCrossHint(input, hintThumb, idle && !compact);
  const room = compact ? 'pl-[46px]' : 'pl-16';

  return (
    <div className={cn('w-full', !compact && 'mx-auto max-w-[520px]')}>
      <div
        data-slot="cross-off-slider"
        className={cn(
          'relative rounded-full bg-secondary ring-1 ring-border',
          compact ? 'h-[42px] p-1' : 'h-[58px] p-1.5',
        )}
      >
        <div
          className={cn(
            'pointer-events-none absolute inset-0 flex items-center gap-3 font-medium text-muted-foreground',
            compact ? 'text-xs' : 'text-sm',
            hasNext && !saving ? cn('justify-between pr-4', room) : cn('justify-center px-4', room),
          )}
        >
          <span className="shrink-0">{label}</span>
          {hasNext && !saving && (
            <span data-next="" className="flex min-w-0 items-center gap-1 text-foreground/80">
              <ArrowRightIcon aria-hidden="true" className="size-3.5 shrink-0" />
              <span className="truncate">{next}</span>
            </span>
          )}
        </div>
        <input
          ref={input}
          type="range"
          min={0}
          max={100}
          step={1}
          value={progress}
          disabled={busy || saving}
          aria-label="Slide to cross off task"
          aria-describedby={hasNext ? descriptionId : undefined}
          aria-busy={saving || undefined}
          data-saving={saving ? '' : undefined}
          data-idle={idle ? '' : undefined}
          data-hint={idle && !compact ? '' : undefined}
          data-compact={compact ? '' : undefined}
          className="cross-slider relative"
          onChange={(e) => setProgress(Number(e.currentTarget.value))}
          onPointerDown={onPointerDown}
          onKeyUp={onKeyUp}
        />
        {idle && !compact && (
          <span ref={hintThumb} aria-hidden="true" data-hint-thumb="" className="cross-hint-thumb" />
        )}
        {saving && (
          <div
            role="status"
            aria-label="Saving task"
            className={cn(
              'absolute flex items-center justify-center rounded-full bg-primary text-primary-foreground',
              compact ? 'top-1 right-1 size-[34px]' : 'top-1.5 right-1.5 size-[46px]',
            )}
          >
            <LoaderCircleIcon aria-hidden="true" className="size-5 animate-spin motion-reduce:animate-none" />
          </div>
        )}
        {hasNext && (
          <span id={descriptionId} hidden>
            {`Then: ${next}`}
          </span>
        )}
      </div>
      {!compact && (
        <p className="mt-3 text-center text-sm text-muted-foreground">
          Finished or just made a start? Either way, it counts.
        </p>
      )}
    </div>
  );
}
