import {
  CloudCheckIcon,
  CloudOffIcon,
  CloudUploadIcon,
  MonitorIcon,
  TriangleAlertIcon,
  type LucideIcon,
} from 'lucide-react';
import { Button, Tooltip, cn } from '@/ui';
import { useShellSlots } from './context';
import type { SyncIcon } from './status';

const icons: Record<SyncIcon, LucideIcon> = {
  warning: TriangleAlertIcon,
  'cloud-off': CloudOffIcon,
  'cloud-upload': CloudUploadIcon,
  'cloud-check': CloudCheckIcon,
  monitor: MonitorIcon,
};

export function SyncIconOf({ icon, size = 16 }: { icon: SyncIcon; size?: number }) {
  const Icon = icons[icon];
  return <Icon aria-hidden="true" data-icon={icon} style={{ width: size, height: size }} />;
}

export function lastSyncLine(at: string | undefined): string | null {
  if (!at) return null;
  const time = new Date(at);
  return Number.isNaN(time.getTime()) ? null : `Last successful sync: ${time.toLocaleString()}`;
}

export function SyncStatusIndicator({
  side = 'bottom',
  size = 16,
  className,
}: {
  side?: 'bottom' | 'right';
  size?: number;
  className?: string;
}) {
  const shell = useShellSlots();
  if (!shell) return null;
  const { label, icon } = shell.status;
  const last = lastSyncLine(shell.query.row?.lastSuccessfulSyncAt);
  return (
    <>
      <span role="status" className="sr-only">
        {label}
      </span>
      <Tooltip
        side={side}
        content={
          <>
            <span className="block">{label}</span>
            {last && <span className="block">{last}</span>}
          </>
        }
      >
        <Button
          variant="ghost"
          size="icon"
          aria-label={`Sync status: ${label}`}
          className={cn('size-8 text-muted-foreground [-webkit-app-region:no-drag]', className)}
        >
          <SyncIconOf icon={icon} size={size} />
        </Button>
      </Tooltip>
    </>
  );
}
