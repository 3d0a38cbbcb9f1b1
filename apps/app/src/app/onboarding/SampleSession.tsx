import { useEffect, useReducer, useRef } from 'react';
import { useBounceBack } from '@/ui/focus-widgets/bounceBack';
import { CrossedText } from '@/ui/focus-widgets/CrossedText';
import { CrossOffSlider } from '@/ui/focus-widgets/CrossOffSlider';
import { FinishedChoice } from '@/ui/focus-widgets/FinishedChoice';
import { comesBackLabel } from '@/ui/focus-widgets/labels';
import { MonoCaption as Caption } from '../PageHeader';
import { initialSampleState, sampleCaption, sampleReducer } from './sampleSession';
import { SampleTaskRow } from './SampleTaskRow';

/** The playable session of the third rule; reports when a continued task comes round again. */
export function SampleSession({ onReturn }: { onReturn: () => void }) {
  const [state, dispatch] = useReducer(sampleReducer, undefined, initialSampleState);
  const [progress, setProgress, rebound] = useBounceBack();
  const [first, ...rest] = state.tasks;

  // The slider starts from 0 whenever the list changes.
  const round = useRef(state.round);
  useEffect(() => {
    if (round.current === state.round) return;
    round.current = state.round;
    setProgress(0);
  }, [state.round, setProgress]);

  const onReturnRef = useRef(onReturn);
  onReturnRef.current = onReturn;
  const returnedAt = useRef<number | null>(null);
  useEffect(() => {
    if (!first?.returning || returnedAt.current === state.round) return;
    returnedAt.current = state.round;
    onReturnRef.current();
  }, [first?.returning, state.round]);

  if (!first) return null;
  const label = state.crossed ? 'Crossed off' : first.returning ? 'Back again' : 'Now';
  return (
    <div className="flex w-full max-w-md flex-col gap-3">
      <Caption>{sampleCaption(state)}</Caption>
      <ul aria-label="Sample session" className="flex flex-col gap-1">
        <SampleTaskRow
          active
          title={
            <CrossedText progress={state.crossed ? 100 : progress} thickness={2}>
              {first.title}
            </CrossedText>
          }
          marks={first.marks}
          label={label}
        />
        {rest.map((task) => (
          <SampleTaskRow
            key={task.id}
            title={task.title}
            marks={task.marks}
            label={task.returning ? 'Comes round' : undefined}
          />
        ))}
      </ul>
      {state.crossed ? (
        <FinishedChoice
          title={state.nextTitle}
          comesBack={comesBackLabel(true, state.tasks.length - 1)}
          onTitleChange={(text) => dispatch({ kind: 'title', text })}
          onDone={() => dispatch({ kind: 'done' })}
          onMore={() => dispatch({ kind: 'more' })}
        />
      ) : (
        <CrossOffSlider
          key={state.round}
          busy={false}
          progress={progress}
          next={rest[0]?.title}
          setProgress={setProgress}
          rebound={rebound}
          onCross={async () => dispatch({ kind: 'cross' })}
        />
      )}
    </div>
  );
}
