import { useState } from 'react';
import { ArrowRight, CalendarDays, Footprints, X } from 'lucide-react';
import type { Task } from '@/domain';
import { Button, Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from '@/ui';
import { KeyHint } from '@/ui/focus-widgets';
import { ScheduleEditor } from '@/screens/schedule';
import { tinyStepExamples } from './focusModel';

export interface TinyStepDialogProps {
  busy: boolean;
  task: Task;
}

/** Guidance for a task the user does not want to do: take the tiniest step instead, or schedule it. */
export function TinyStepDialog({ busy, task }: TinyStepDialogProps) {
  const [open, setOpen] = useState(false);
  const [scheduling, setScheduling] = useState(false);
  return (
    <div className="flex justify-center">
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogTrigger asChild>
          <Button variant="outline" className="rounded-full" disabled={busy}>
            <Footprints className="text-primary" aria-hidden />I don't want to do this
          </Button>
        </DialogTrigger>
        <DialogContent
          showCloseButton={false}
          overlayClassName="bg-black/70 backdrop-blur-none"
          className="max-h-[calc(100vh-2rem)] max-w-[640px] overflow-y-auto rounded-[22px] sm:max-w-[640px]"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            (event.currentTarget as HTMLElement | null)?.querySelector<HTMLElement>('[data-tiny-title]')?.focus();
          }}
        >
          <div className="flex items-center justify-between gap-3">
            <p className="flex items-center gap-2 font-mono text-[10px] tracking-[0.08em] text-muted-foreground">
              <span aria-hidden className="size-[7px] rounded-full bg-primary" />
              DON'T WANT TO? THAT'S FINE
            </p>
            <DialogClose asChild>
              <Button variant="ghost" size="sm" aria-label="Close tiny step guidance">
                <KeyHint className="hidden md:inline-block">ESC</KeyHint>
                <X aria-hidden />
              </Button>
            </DialogClose>
          </div>
          <DialogTitle
            data-tiny-title
            tabIndex={-1}
            className="text-[28px] leading-tight font-semibold outline-none sm:text-[34px]"
          >
            Don't do the task.
            <br />
            Do the tiniest step toward it.
          </DialogTitle>
          <DialogDescription>
            Not the whole thing, just one move so small it feels silly. Do it, then slide the task off. Starting is the
            point: a tiny step counts, and you can add it back with Continue later.
          </DialogDescription>
          <div aria-hidden className="hidden grid-cols-2 gap-4 font-mono text-[10px] text-muted-foreground sm:grid">
            <span>THE TASK</span>
            <span>THE TINIEST STEP</span>
          </div>
          <dl aria-label="Tiny step examples" className="grid gap-2">
            {tinyStepExamples.map(([example, step]) => (
              <div key={example} className="grid gap-1 rounded-xl border border-border p-3 sm:grid-cols-2 sm:gap-4">
                <dt>{example}</dt>
                <dd className="flex items-center gap-2 text-foreground">
                  <ArrowRight className="size-4 text-primary" aria-hidden />
                  {step}
                </dd>
              </div>
            ))}
          </dl>
          <div className="flex flex-col gap-3 border-t border-border pt-4 sm:flex-row sm:items-center sm:justify-between">
            <p className="text-sm text-muted-foreground">Did the tiny bit? Slide it off. It counts.</p>
            <div className="flex gap-2">
              <Button
                variant="ghost"
                disabled={busy}
                onClick={() => {
                  setOpen(false);
                  setScheduling(true);
                }}
              >
                <CalendarDays aria-hidden />
                Can’t do it now
              </Button>
              <Button onClick={() => setOpen(false)}>
                Okay, one tiny step
                <ArrowRight aria-hidden />
              </Button>
            </div>
          </div>
        </DialogContent>
      </Dialog>
      {scheduling && <ScheduleEditor task={task} blocked onClose={() => setScheduling(false)} />}
    </div>
  );
}
