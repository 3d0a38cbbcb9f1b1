import { cn } from '@/ui';
import type { Stat } from './labels';

export interface StatsRowProps {
  stats: readonly Stat[];
  compact?: boolean;
  className?: string;
}

export function StatsRow({ stats, compact = false, className }: StatsRowProps) {
  const shown = stats.filter(([value]) => value !== false && value > 0);
  return (
    <dl
      className={cn(
        'flex flex-wrap items-start justify-center',
        compact ? 'gap-x-6 gap-y-2' : 'gap-x-10 gap-y-4',
        className,
      )}
    >
      {shown.map(([value, label]) => (
        <div key={label} className="flex flex-col-reverse items-center">
          <dt className="font-mono text-[10px] uppercase text-muted-foreground">{label}</dt>
          <dd
            className={cn(
              'font-semibold leading-none tracking-tight',
              compact ? 'text-[32px]' : 'text-[56px] md:text-[80px]',
            )}
          >
            {value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
