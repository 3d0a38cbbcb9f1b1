// SEAM: the choosing reel (src/screens/reel/) and the follow-ups editor (src/screens/capture/)
// are built by other screens and not yet in the tree. These stand-ins take the same properties,
// so the list page's wiring is final; swap the imports here for the real components once they exist.
import type { Task } from '@/domain';
export { ListFollowUps, type ListFollowUpsProps } from '@/screens/results/pendingEditors';

export interface ChoosingReelProps {
  candidate: Task;
  choose: (kind: 'dot' | 'skip' | 'previous') => Promise<void>;
  cross: () => Promise<void>;
  pickTask: (taskId: string) => Promise<void>;
  previewCount: number;
}

export function ChoosingReel({ candidate }: ChoosingReelProps) {
  return (
    <section aria-label="Choosing" className="rounded-xl border border-border p-4 text-sm">
      <p className="font-medium">{candidate.title}</p>
      <p className="mt-1 text-muted-foreground">Choosing between tasks is not built yet.</p>
    </section>
  );
}
