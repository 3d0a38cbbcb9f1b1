import { useRef, useState, type FormEvent } from 'react';
import { useWorkspace } from '@/app/workspace';
import {
  ageLabel,
  isValidDate,
  localDate,
  nextArrival,
  ruleText,
  weekStartsOnOf,
  type RepeatFrequency,
  type RepeatRule,
  type Schedule,
  type Task,
  type WorkspaceAction,
} from '@/domain';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogTitle,
  Input,
  SHEET_QUERY,
  cn,
  useMediaQuery,
} from '@/ui';
import {
  SAVE_FAILED_TEXT,
  UPDATE_FAILED_TEXT,
  addNowAction,
  alreadyOnList,
  canSave,
  deleteAction,
  editorTitle,
  helpLine,
  initialEditorState,
  movingTask,
  previewDates,
  repeats,
  ruleToSave,
  saveAction,
  submitLabel,
  validInterval,
  type EditorState,
} from './editorModel';
import {
  ArrivalPositionField,
  ArrivalPreview,
  CalendarIcon,
  FirstLandsField,
  QuickPickList,
  RepeatFields,
  ScheduleTypeSwitch,
} from './ScheduleFields';
import { quickPicks, type QuickPick } from './scheduleDates';
import { useVisibleArea } from './useVisibleArea';
import { limitCodePoints } from '@/ui/textLimit';

export interface ScheduleEditorProps {
  schedule?: Schedule;
  task?: Task;
  initialTitle?: string;
  blocked?: boolean;
  onClose: () => void;
  onSaved?: () => void;
}

export function ScheduleEditor(props: ScheduleEditorProps) {
  const { initialTitle = '', blocked = false, onClose, onSaved } = props;
  const { workspace, now, run } = useWorkspace();
  // The editor works on the schedule and task as they were when it opened, so a
  // change from another device fails on its version instead of being overwritten.
  const [{ schedule, task }] = useState(() => ({ schedule: props.schedule, task: props.task }));
  const today = localDate(now, workspace.timezone);
  // The arrival an untouched schedule is compared against is the one it opened with.
  const [scheduleArrival] = useState(() => (schedule ? nextArrival(schedule, workspace, today) : undefined));
  const [state, setState] = useState<EditorState>(() =>
    initialEditorState({ schedule, task, blocked, initialTitle, workspace, today }),
  );
  const [error, setError] = useState('');
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [newId] = useState(() => crypto.randomUUID());
  const running = useRef(false);
  // Only the editor's own save locks it: another save (the composer's, say) runs before this one
  // in the store's order, and the title stays writable meanwhile.
  const [busy, setBusy] = useState(false);
  const sheet = useMediaQuery(SHEET_QUERY);
  const area = useVisibleArea(sheet);
  const titleInput = useRef<HTMLInputElement>(null);
  const content = useRef<HTMLDivElement>(null);

  const repeating = repeats(state);
  const rule = ruleToSave(state, schedule, scheduleArrival);
  const leaving = movingTask(task, schedule);
  const onList = schedule ? alreadyOnList(schedule, workspace) : false;
  const update = (change: Partial<EditorState>) => setState((previous) => ({ ...previous, ...change }));

  async function perform(action: WorkspaceAction, failure: string, after: () => void) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError('');
    try {
      const result = await run(action);
      if (result) after();
      else setError(failure);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  function save(date: string, saving: RepeatRule) {
    const action = saveAction({ state, schedule, task, newId, rule: saving, date });
    void perform(action, SAVE_FAILED_TEXT, () => {
      onSaved?.();
      onClose();
    });
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || !canSave(state)) return;
    save(state.date, rule);
  }

  function pickDate(pick: QuickPick) {
    update({ date: pick.date });
    if (task && state.title.trim() !== '' && !busy) save(pick.date, { ...rule, firstDate: pick.date });
  }

  function setRepeating(next: boolean) {
    if (next === repeating) return;
    if (next) update({ frequency: 'month' });
    // The interval field is hidden for a once rule; a bad value left in it could never be mended there.
    else update({ frequency: 'once', ...(validInterval(state) ? {} : { intervalText: '1' }) });
  }

  function focusOnOpen(event: Event) {
    if (sheet) {
      event.preventDefault();
      content.current?.focus();
    } else if (!schedule && !task) {
      event.preventDefault();
      titleInput.current?.focus();
    }
    // Otherwise the dialog's first focusable control takes it.
  }

  const title = editorTitle({ schedule, task, blocked });
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent
        ref={content}
        showCloseButton={false}
        positioning={sheet ? 'custom' : 'centered'}
        onOpenAutoFocus={focusOnOpen}
        data-sheet={sheet ? '' : undefined}
        style={sheet ? { bottom: area.bottom, maxHeight: `min(92dvh, ${area.height}px)` } : undefined}
        className={cn(
          'overflow-y-auto',
          sheet
            ? 'inset-x-0 max-w-none rounded-t-[20px] rounded-b-none pb-[max(20px,env(safe-area-inset-bottom))] sm:max-w-none data-[state=open]:animate-sheet-enter'
            : 'max-h-[92dvh] md:max-w-[460px]',
        )}
      >
        {sheet && <div aria-hidden className="mx-auto h-1 w-10 rounded-full bg-muted-foreground/30" />}
        <div className="flex items-center justify-between gap-2">
          <DialogTitle className="font-mono text-xs tracking-[0.08em] uppercase">{title}</DialogTitle>
          <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
        </div>
        <DialogDescription className="sr-only">
          Choose when this task lands at the selected position in your list.
        </DialogDescription>

        <form className="grid gap-4" onSubmit={submit} noValidate>
          <Input
            ref={titleInput}
            aria-label="Scheduled task title"
            required
            disabled={busy}
            value={state.title}
            onChange={(event) => update({ title: limitCodePoints(event.target.value) })}
            className="h-10"
          />
          {leaving && (
            <p className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
              On the list {ageLabel(leaving.firstWritten, workspace.timezone, now)} · keeps its age
              {state.arrivalPosition === 'beginning' && ' · returns to the top'}
            </p>
          )}
          <fieldset disabled={busy} className="grid min-w-0 gap-4">
            <ScheduleTypeSwitch repeating={repeating} onChange={setRepeating} />
            <ArrivalPositionField
              value={state.arrivalPosition}
              onChange={(arrivalPosition) => update({ arrivalPosition })}
            />
            {repeating ? (
              <RepeatFields
                intervalText={state.intervalText}
                frequency={state.frequency}
                ruleLine={isValidDate(rule.firstDate) ? ruleText(rule) : 'Choose a first arrival date'}
                onInterval={(intervalText) => update({ intervalText })}
                onFrequency={(frequency: RepeatFrequency) => update({ frequency })}
              />
            ) : (
              <QuickPickList
                caption={task ? 'Bring it back' : 'Land on the list'}
                picks={quickPicks(today, weekStartsOnOf(workspace))}
                onPick={pickDate}
              />
            )}
            <FirstLandsField
              repeating={repeating}
              value={state.date}
              min={today}
              onChange={(date) => update({ date })}
            />
            {repeating && <ArrivalPreview dates={previewDates(rule, state.date)} />}
            <p className="text-xs text-muted-foreground">{helpLine(state, leaving)}</p>
            <Button type="submit" className="h-12 w-full" disabled={!canSave(state)}>
              <CalendarIcon aria-hidden />
              {submitLabel(state, schedule)}
            </Button>
          </fieldset>
        </form>

        {schedule && (
          <div className="grid gap-2 border-t pt-4">
            <div className="flex flex-wrap gap-2">
              <Button
                type="button"
                variant="outline"
                disabled={busy || onList}
                onClick={() => void perform(addNowAction(schedule), UPDATE_FAILED_TEXT, onClose)}
              >
                {onList ? 'Already on the list' : 'Add now'}
              </Button>
              <Button
                type="button"
                variant="destructive"
                disabled={busy}
                onClick={() => {
                  if (!confirmingDelete) setConfirmingDelete(true);
                  else void perform(deleteAction(schedule), UPDATE_FAILED_TEXT, onClose);
                }}
              >
                {confirmingDelete ? 'Confirm delete' : 'Delete schedule'}
              </Button>
            </div>
            {confirmingDelete && (
              <p className="text-xs text-muted-foreground">
                {schedule.heldTask
                  ? 'This also deletes the task waiting in Later. Use Add now to keep it.'
                  : 'Future arrivals stop. Tasks already on your list stay.'}
              </p>
            )}
          </div>
        )}

        {error !== '' && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </DialogContent>
    </Dialog>
  );
}
