import type { ReactNode } from 'react';
import { cn } from '@/ui';
import { MonoCaption as Caption } from '../PageHeader';
import { onboardingSampleTasks } from './model';
import { SampleTaskRow } from './SampleTaskRow';

function ChainCard({ number, title, primary = false }: { number: string; title: string; primary?: boolean }) {
  return (
    <div
      className={cn(
        'flex items-center gap-3 rounded-2xl border px-4 py-3 text-[15px] shadow-sm',
        primary ? 'border-primary bg-primary text-primary-foreground' : 'border-border bg-card text-card-foreground',
      )}
    >
      <span className="font-mono text-sm">{number}</span>
      <span className="font-medium">{title}</span>
    </div>
  );
}

function ChainPicture() {
  return (
    <div className="flex flex-col gap-3">
      <div className="mr-16">
        <Caption className="mb-1.5">The one you’ve been putting off</Caption>
        <ChainCard number="①" title="Draft case study outline" primary />
      </div>
      <div className="mx-8">
        <ChainCard number="②" title="Ask Brenik for screenshots" />
      </div>
      <div className="ml-16">
        <Caption className="mb-1.5">Start here</Caption>
        <ChainCard number="③" title="Tidy the desk" />
      </div>
    </div>
  );
}

const LIST_LABELS = ['10D', '① Start', '3W', '4D', '9D', '2W'];

function ListPicture() {
  return (
    <ul className="flex flex-col gap-1">
      {onboardingSampleTasks.map((title, i) => (
        <SampleTaskRow key={title} title={title} done={i === 0} active={i === 1} label={LIST_LABELS[i]} />
      ))}
    </ul>
  );
}

function Pill({ children, primary = false }: { children: ReactNode; primary?: boolean }) {
  return (
    <span
      className={cn(
        'rounded-full px-3 py-1 text-xs font-medium',
        primary ? 'bg-primary text-primary-foreground' : 'bg-secondary text-secondary-foreground',
      )}
    >
      {children}
    </span>
  );
}

function QuestionPicture() {
  return (
    <div className="flex flex-col gap-3">
      <div className="rounded-2xl border border-border bg-card p-4">
        <Caption>Before ①</Caption>
        <p className="text-sm text-muted-foreground">Draft case study outline</p>
        <div className="mt-3 rounded-xl border border-primary bg-background p-4">
          <Caption>Do this before ①?</Caption>
          <p className="mt-1 text-[17px] font-semibold">Ask Brenik for screenshots</p>
          <div className="mt-3 flex gap-2">
            <Pill primary>Pick it</Pill>
            <Pill>Not now</Pill>
          </div>
        </div>
      </div>
      <ul className="flex flex-col gap-1">
        <SampleTaskRow title="Read the project brief" />
        <SampleTaskRow title="Tidy the desk" />
      </ul>
      <Caption className="text-center">Swipe right to pick · left to pass</Caption>
    </div>
  );
}

/** The pictures of the first three steps; they only show, so assistive technology skips them. */
export function OnboardingIllustration({ step }: { step: number }) {
  const picture =
    step === 0 ? <ChainPicture /> : step === 1 ? <ListPicture /> : step === 2 ? <QuestionPicture /> : null;
  if (!picture) return null;
  return (
    <div aria-hidden="true" data-illustration={step} className="w-full max-w-md">
      {picture}
    </div>
  );
}
