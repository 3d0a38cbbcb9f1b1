import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from '@tanstack/react-router';
import { ArrowRightIcon } from 'lucide-react';
import { Button, cn, dialogOpen } from '@/ui';
import { BrainDump, canAdd, TitleLimit } from './onboarding/BrainDump';
import { MonoCaption as Caption } from './PageHeader';
import {
  allTitles,
  BRAIN_DUMP_STEP,
  initialDrafts,
  isTooLong,
  onboardingRules,
  openTasksInOrder,
  READY_STEP,
  systemTimeZone,
  taskCount,
  visibleStep,
  type DraftState,
} from './onboarding/model';
import { OnboardingHeader } from './onboarding/OnboardingHeader';
import { OnboardingIllustration } from './onboarding/OnboardingIllustration';
import { SampleSession } from './onboarding/SampleSession';
import { SampleTaskRow } from './onboarding/SampleTaskRow';
import { useNoticesSlot, useOnboardingSlot } from './account-shell';
import { useWorkspace, useWorkspaceBusy } from './workspace';

interface StepText {
  caption?: string;
  heading: ReactNode;
  text: string;
}

function stepText(step: number, openCount: number): StepText {
  if (step === 0) {
    return {
      heading: (
        <>
          Do easy things first.
          <br />
          Then a little of the hard one.
        </>
      ),
      text: 'Quorvanel is one list and three simple rules. A short chain of easy tasks builds the momentum for the one you’ve been putting off.',
    };
  }
  if (step <= 3) {
    const rule = onboardingRules[step - 1]!;
    return { caption: `Rule ${step} of 3`, heading: rule.heading, text: rule.text };
  }
  if (step === BRAIN_DUMP_STEP) {
    return {
      caption: 'Your list',
      heading: 'Empty your head onto the list.',
      text: 'Work, errands, the thing you keep forgetting. Add one task at a time. Order doesn’t matter, messy is fine.',
    };
  }
  return {
    caption: `${taskCount(openCount)} added`,
    heading: 'Your list is ready.',
    text: 'Your first session starts with the oldest task. From there, it’s one question at a time.',
  };
}

const PRIMARY = 'h-12 gap-2 px-6 text-[15px] font-semibold';
const SECOND = 'h-12 px-4 text-[15px]';

/** The first-run flow: introduction, the three rules, the brain dump and the ready list. */
export function Onboarding() {
  const { workspace, onboarding, run, saveOnboarding } = useWorkspace();
  const providerBusy = useWorkspaceBusy();
  const navigate = useNavigate();
  const account = useOnboardingSlot();
  const notices = useNoticesSlot();
  const step = visibleStep(workspace.configured, onboarding);

  const [draftState, setDraftState] = useState<DraftState>(() => initialDrafts(onboarding));
  const { drafts, input } = draftState;
  const guard = useRef(false);
  const [saving, setSaving] = useState(false);
  const busy = providerBusy || saving;
  const [returned, setReturned] = useState(false);

  const headingRef = useRef<HTMLHeadingElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    setReturned(false);
    // The flow arrives late on a slow start (its code loads on demand); a dialog opened meanwhile
    // keeps the keyboard, or a recording in it would end.
    if (dialogOpen()) return;
    if (step === BRAIN_DUMP_STEP) inputRef.current?.focus();
    else headingRef.current?.focus();
  }, [step]);

  // One step change, submission or final choice at a time; a second press while one runs is dropped.
  const guarded = useCallback(async (work: () => Promise<void>) => {
    if (guard.current) return;
    guard.current = true;
    setSaving(true);
    try {
      await work();
    } finally {
      guard.current = false;
      setSaving(false);
    }
  }, []);

  const goTo = (next: number) =>
    guarded(async () => {
      await saveOnboarding({ step: next, draft: input, tasks: drafts });
    });

  const changeDrafts = (next: DraftState) => {
    setDraftState(next);
    void saveOnboarding({ tasks: next.drafts, draft: next.input });
  };

  const titles = allTitles(drafts, input);
  const tooLong = titles.some(isTooLong);

  // Drafts live in the page, so one can be added while a save runs; only not while the list is being
  // set up from the drafts, which would leave the new one behind.
  const settingUp = useRef(false);
  const add = () => {
    if (!settingUp.current && canAdd(input)) changeDrafts({ drafts: [...drafts, input.trim()], input: '' });
    inputRef.current?.focus();
  };

  const submit = () => {
    if (guard.current || busy || titles.length === 0 || tooLong) return;
    return guarded(async () => {
      settingUp.current = true;
      try {
        if (!(await saveOnboarding({ step: BRAIN_DUMP_STEP, draft: input, tasks: drafts }))) return;
        await run({ kind: 'setup', titles, timezone: systemTimeZone() });
      } finally {
        settingUp.current = false;
      }
    });
  };

  const openTasks = step === READY_STEP ? openTasksInOrder(workspace) : [];

  const start = () => {
    if (guard.current || busy) return;
    return guarded(async () => {
      const document = await run({ kind: 'start' });
      if (document) await navigate({ to: document.pass?.phase === 'focus' ? '/focus' : '/list' });
    });
  };

  const compose = () =>
    guarded(async () => {
      if (await saveOnboarding('compose')) await navigate({ to: '/list' });
    });

  const { caption, heading, text } = stepText(step, openTasks.length);

  let primary: { label: ReactNode; disabled: boolean; onClick: () => unknown };
  if (step === 0) {
    primary = {
      label: (
        <>
          Show me how <span className="font-mono text-[11px] opacity-80">· 1 MIN</span>
        </>
      ),
      disabled: false,
      onClick: () => goTo(1),
    };
  } else if (step <= 3) {
    primary = {
      label: step === 3 ? 'Got it, now my list' : 'Next',
      disabled: step === 3 && !returned,
      onClick: () => goTo(step + 1),
    };
  } else if (step === BRAIN_DUMP_STEP) {
    primary = {
      label: titles.length === 0 ? 'Add at least one task' : `Add ${titles.length} to my list`,
      disabled: titles.length === 0 || tooLong,
      onClick: submit,
    };
  } else {
    primary = {
      label: (
        <>
          Start my first pass <ArrowRightIcon aria-hidden />
        </>
      ),
      disabled: openTasks.length === 0,
      onClick: start,
    };
  }

  const buttons = (
    <div className="flex flex-wrap items-center gap-3">
      <Button className={PRIMARY} disabled={busy || primary.disabled} onClick={() => void primary.onClick()}>
        {busy ? 'Saving…' : primary.label}
      </Button>
      {step === 0 && (
        <Button variant="ghost" className={SECOND} disabled={busy} onClick={() => void goTo(BRAIN_DUMP_STEP)}>
          I know the method, skip to my brain dump
        </Button>
      )}
      {step === READY_STEP && (
        <Button variant="ghost" className={SECOND} disabled={busy} onClick={() => void compose()}>
          Add more first
        </Button>
      )}
    </div>
  );

  const words = (
    <div className="flex flex-col gap-4">
      {caption && <Caption>{caption}</Caption>}
      <h1
        ref={headingRef}
        tabIndex={-1}
        className="text-[32px] leading-[1.05] font-semibold tracking-[-0.045em] outline-none md:text-[44px]"
      >
        {heading}
      </h1>
      <p className="max-w-prose text-[17px] text-muted-foreground">{text}</p>
    </div>
  );

  let body: ReactNode;
  if (step <= 3) {
    body = (
      <div className="grid items-center gap-10 md:grid-cols-2 md:gap-16">
        <div className="flex justify-center">
          {step === 3 ? <SampleSession onReturn={() => setReturned(true)} /> : <OnboardingIllustration step={step} />}
        </div>
        <div className="flex flex-col gap-8">
          {words}
          {buttons}
        </div>
      </div>
    );
  } else if (step === BRAIN_DUMP_STEP) {
    body = (
      <div className="mx-auto flex w-full max-w-2xl flex-col gap-4">
        {words}
        <TitleLimit tooLong={tooLong} />
        <BrainDump
          drafts={drafts}
          input={input}
          busy={busy}
          tooLong={tooLong}
          inputRef={inputRef}
          onInput={(next) => changeDrafts({ drafts, input: next })}
          onAdd={add}
          onRemove={(index) => changeDrafts({ drafts: drafts.filter((_, i) => i !== index), input })}
        />
        {buttons}
      </div>
    );
  } else {
    body = (
      <div className="grid items-start gap-8 md:grid-cols-2 md:gap-16">
        <div className="md:col-start-2 md:row-start-1">{words}</div>
        <ul aria-label="Your list" className="flex flex-col gap-1 md:col-start-1 md:row-span-2 md:row-start-1">
          {openTasks.map((task, i) => (
            <SampleTaskRow key={task.id} title={task.title} active={i === 0} label={i === 0 ? '① Start' : 'New'} />
          ))}
        </ul>
        <div className="md:col-start-2 md:row-start-2">{buttons}</div>
      </div>
    );
  }

  return (
    <section
      aria-label="Onboarding"
      data-step={step}
      className={cn('flex min-h-screen flex-col bg-background text-foreground', step === 0 && 'dark')}
    >
      <OnboardingHeader
        step={step}
        titleCount={titles.length}
        onBack={() => void goTo(step - 1)}
        onSkip={() => void goTo(BRAIN_DUMP_STEP)}
        account={account}
      />
      {/* Below the header, which keeps clear of the desktop title strip, so notices are never under it. */}
      {notices}
      <div className="mx-auto flex w-full max-w-[1120px] flex-1 flex-col justify-center px-5 py-10 md:px-10">
        {body}
      </div>
    </section>
  );
}
