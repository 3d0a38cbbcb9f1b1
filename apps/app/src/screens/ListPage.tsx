import { Link } from '@tanstack/react-router';
import { CalendarDays, XIcon } from 'lucide-react';
import { PageHeader } from '@/app/PageHeader';
import { useWorkspaceBusy } from '@/app/workspace';
import { Button, NARROW_QUERY, buttonVariants, cn, useMediaQuery } from '@/ui';
import { Composer } from './list/Composer';
import { ListView } from './list/ListView';
import { ChoosingReel } from './reel';
import { CrossedOffToggle, EmptyList, PickingOnboarding, StartBanner, pickingOnboardingText } from './list/PageParts';
import { RowScheduleEditorContext, type RowScheduleEditorProps } from './list/row';
import { ScheduleEditor } from './schedule';
import { useListPageState } from './list/useListPageState';

export { ChoosingReel } from './reel';
export { hasNote } from '@/ui/note';

function RowScheduleEditor({ task, schedule, onClose }: RowScheduleEditorProps) {
  return <ScheduleEditor task={task} schedule={schedule} onClose={onClose} />;
}

export function ListPage() {
  const page = useListPageState();
  const { choosing, candidate, passLive, endable, composer } = page;
  const busy = useWorkspaceBusy();
  const narrow = useMediaQuery(NARROW_QUERY);

  return (
    <RowScheduleEditorContext.Provider value={RowScheduleEditor}>
      <section
        data-page="ListPage"
        // While choosing on a wide window the layout gives the page exactly the window's height; the
        // reel fills what the header and the composer leave, and only its "Up next" list shrinks.
        className={cn(
          'flex min-h-full flex-col',
          choosing && candidate && 'md:h-full',
          composer.composing && 'list-composing',
        )}
      >
        <PageHeader title="This week’s list">
          {!choosing && page.taskCount > 0 && (
            <CrossedOffToggle shown={page.showCrossedOff} onToggle={page.toggleCrossedOff} />
          )}
          {endable && (
            <Button variant="outline" size={narrow ? 'icon' : 'default'} disabled={busy} onClick={page.endSession}>
              {narrow ? (
                <>
                  <XIcon aria-hidden="true" />
                  <span className="sr-only">End session</span>
                </>
              ) : (
                'End session'
              )}
            </Button>
          )}
          {!endable && passLive && !choosing && !narrow && (
            <Link to="/focus" className={buttonVariants({ variant: 'default' })}>
              Resume focus
            </Link>
          )}
        </PageHeader>

        {!passLive && !(narrow && composer.composing) && (
          <StartBanner open={page.openCount} disabled={busy} onStart={page.start} />
        )}
        {page.showOnboarding && (
          <PickingOnboarding
            text={pickingOnboardingText(
              page.openCount > 0,
              page.focusSettings.requireFirst,
              page.focusSettings.workFrom === 'beginning',
            )}
          />
        )}

        <div className="flex flex-1 flex-col md:min-h-0">
          {choosing && candidate ? (
            <div className="mx-auto flex w-full max-w-[720px] flex-1 flex-col px-5 md:min-h-0">
              <ChoosingReel
                candidate={candidate}
                previewCount={narrow ? 2 : page.taskCount}
                choose={page.chooseCandidate}
                cross={page.crossCandidate}
                pickTask={page.listPick}
              />
            </div>
          ) : (
            <section ref={page.listRef} aria-label="Task list" className="mx-auto w-full max-w-[900px] px-5 md:px-10">
              {page.weekList.length === 0 && <EmptyList />}
              <ListView
                tasks={page.weekList}
                dotted={page.dotted}
                showCrossedOff={page.showCrossedOff}
                onPick={passLive ? undefined : page.pickFromList}
              />
              <Link
                to="/coming-up"
                className={cn(buttonVariants({ variant: 'ghost', size: 'sm' }), 'mt-4 text-muted-foreground')}
              >
                <CalendarDays aria-hidden="true" />
                {page.scheduled > 0
                  ? `${page.scheduled} scheduled`
                  : 'Schedule or repeat tasks: rent, bills, a monthly review'}
              </Link>
            </section>
          )}
        </div>

        <Composer
          text={composer.text}
          onText={composer.setText}
          composing={composer.composing}
          onComposing={composer.setComposing}
          choosing={choosing}
          passLive={passLive}
          narrow={narrow}
          addedToPass={composer.addedToPass}
          onCaptured={composer.onCaptured}
          onAddLater={page.addLater.show}
          inputRef={composer.inputRef}
          containerRef={composer.containerRef}
        />

        {page.addLater.open && (
          <ScheduleEditor
            initialTitle={composer.text}
            onSaved={() => composer.setText('')}
            onClose={page.addLater.close}
          />
        )}
      </section>
    </RowScheduleEditorContext.Provider>
  );
}
