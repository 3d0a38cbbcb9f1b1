import { PlusIcon } from 'lucide-react';
import { Button, cn } from '@/ui';

export function quickAddTitle(desktop: boolean): string {
  return desktop ? 'Quick add tasks' : 'Quick add tasks (Alt+Space)';
}

/** The floating button that opens the capture dialog; where it floats depends on the mode. */
export function QuickAddButton({
  focusMode,
  wide,
  desktop,
  onClick,
}: {
  focusMode: boolean;
  wide: boolean;
  desktop: boolean;
  onClick: () => void;
}) {
  const place = focusMode
    ? wide
      ? 'absolute top-4 right-12'
      : 'absolute top-6 right-5'
    : wide
      ? 'fixed right-8 bottom-8 bg-primary text-white hover:bg-primary/90'
      : 'absolute top-9 right-5 bg-foreground text-background hover:bg-foreground/90';
  return (
    <Button
      size="icon-lg"
      aria-label="Quick add tasks"
      title={quickAddTitle(desktop)}
      className={cn('z-20 size-9 rounded-full shadow-md', place)}
      onClick={onClick}
    >
      <PlusIcon />
    </Button>
  );
}
