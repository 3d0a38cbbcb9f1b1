// Development preview of the focus widgets with live owners, for browser tests; not part of any build.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../index.css';
import { CrossedText, CrossOffSlider, TaskStack, useBounceBack, type TaskStackItem } from '..';

declare global {
  interface Window {
    /** Settles the crossing the slider is waiting for. */
    settleCrossing?: (ok: boolean) => void;
  }
}

function SliderOwner({ compact }: { compact?: boolean }) {
  const [progress, setProgress, rebound] = useBounceBack();
  const [crossings, setCrossings] = useState(0);
  return (
    <section
      data-testid={compact ? 'compact-slider' : 'slider'}
      data-crossings={crossings}
      className="flex flex-col gap-4"
    >
      <CrossedText progress={progress} thickness={3}>
        <span className="text-2xl">Book the car service</span>
      </CrossedText>
      <CrossOffSlider
        busy={false}
        progress={progress}
        compact={compact}
        next={compact ? 'Call the bank about the mortgage' : undefined}
        setProgress={setProgress}
        rebound={rebound}
        onCross={() =>
          new Promise<void>((resolve, reject) => {
            setCrossings((n) => n + 1);
            window.settleCrossing = (ok) => (ok ? resolve() : reject(new Error('refused')));
          })
        }
      />
    </section>
  );
}

const picks: TaskStackItem[] = Array.from({ length: 6 }, (_, i) => ({
  id: `t${i}`,
  title: `Pick number ${6 - i}`,
  completed: false,
  marks: i % 3,
}));

function StackOwner() {
  const [expanded, setExpanded] = useState(false);
  return (
    <section data-testid="stack" className="mt-auto">
      <TaskStack stack={picks} expanded={expanded} busy={false} onToggle={() => setExpanded((e) => !e)} />
    </section>
  );
}

function Preview() {
  return (
    <main className="flex min-h-[150vh] flex-col gap-10 p-6">
      <div data-testid="wrapped" className="w-[260px] text-[28px] leading-tight">
        <CrossedText progress={50}>Write the quarterly report for the board and send it</CrossedText>
      </div>
      <SliderOwner />
      <div className="w-[360px]">
        <SliderOwner compact />
      </div>
      <StackOwner />
    </main>
  );
}

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <Preview />
    </StrictMode>,
  );
document.body.dataset.ready = 'true';
