import type { ReactNode, Ref } from 'react';
import { localDate, thisWeeksList, weekRangeLabel, weekStartsOnOf, type WorkspaceDocument } from '@/domain';
import { cn } from '@/ui';
import { useWorkspace } from './workspace';

/** The small upper-case caption; as a heading it can also take focus from script. */
export function MonoCaption({
  children,
  className,
  heading = false,
  ref,
}: {
  children: ReactNode;
  className?: string;
  heading?: boolean;
  ref?: Ref<HTMLHeadingElement>;
}) {
  const Tag = heading ? 'h2' : 'p';
  return (
    <Tag
      ref={ref}
      tabIndex={heading ? -1 : undefined}
      className={cn(
        'font-mono text-[10px] leading-relaxed tracking-[0.08em] text-muted-foreground uppercase',
        heading && 'outline-none',
        className,
      )}
    >
      {children}
    </Tag>
  );
}

/** The week range of now, as the workspace counts weeks. */
export function currentWeekLabel(workspace: WorkspaceDocument, now: Date): string {
  return weekRangeLabel(localDate(now, workspace.timezone), weekStartsOnOf(workspace));
}

/** "4 open", and "of 9" (this week's list) while no pass is under way. */
export function openCountLabel(workspace: WorkspaceDocument, now: Date): string {
  const open = workspace.tasks.filter((task) => !task.completed).length;
  const pass = workspace.pass;
  if (pass && pass.phase !== 'done') return `${open} open`;
  return `${open} open of ${thisWeeksList(workspace, now.toISOString()).length}`;
}

export interface PageHeaderProps {
  title: ReactNode;
  children?: ReactNode;
  /** Replaces the open count after the week range. */
  detail?: ReactNode;
}

export function PageHeader({ title, children, detail }: PageHeaderProps) {
  const { workspace, now } = useWorkspace();
  return (
    <header className="flex flex-wrap items-end justify-between gap-4 px-5 pt-8 pb-7 md:px-10 md:pt-9 xl:px-12">
      <div className="min-w-0">
        <MonoCaption>
          {currentWeekLabel(workspace, now)} · {detail ?? openCountLabel(workspace, now)}
        </MonoCaption>
        <h1 className="mt-2 text-[28px] leading-none font-semibold tracking-[-0.055em] md:text-[32px]">{title}</h1>
      </div>
      {children !== undefined && <div className="flex flex-wrap items-center gap-2">{children}</div>}
    </header>
  );
}
