import type { ReactNode } from 'react';
import { Link } from '@tanstack/react-router';
import { ArrowLeftIcon, SettingsIcon } from 'lucide-react';
import { Button, cn } from '@/ui';
import { taskCount } from './model';

// Controls under the desktop title-bar strip stay clickable and never start a window drag.
const RAISED = 'relative z-[101] [-webkit-app-region:no-drag]';

function Progress({ step }: { step: number }) {
  return (
    <div role="img" aria-label={`Step ${step} of 4`} className="flex gap-1">
      {[1, 2, 3, 4].map((n) => (
        <span
          key={n}
          data-reached={n <= step || undefined}
          className={cn('h-1 w-5 rounded-full', n <= step ? 'bg-primary' : 'bg-border')}
        />
      ))}
    </div>
  );
}

export interface OnboardingHeaderProps {
  step: number;
  titleCount: number;
  onBack: () => void;
  onSkip: () => void;
  /** The account menu or "Sign in", placed after the settings link of the introduction. */
  account?: ReactNode;
}

export function OnboardingHeader({ step, titleCount, onBack, onSkip, account }: OnboardingHeaderProps) {
  const inRules = step >= 1 && step <= 4;
  return (
    <header className="onboarding-header flex min-h-14 items-center gap-4 px-5 pt-4 md:px-10 [.desktop-shell_&]:pt-[22px]">
      <div className="flex flex-1 items-center gap-4">
        {step === 0 && (
          <span className="flex items-center gap-2 text-[15px] font-semibold tracking-tight">
            <span aria-hidden className="size-2 rounded-full bg-primary" />
            quorvanel
          </span>
        )}
        {inRules && (
          <Button variant="ghost" size="icon" aria-label="Back" className={RAISED} onClick={onBack}>
            <ArrowLeftIcon />
          </Button>
        )}
        {inRules && <Progress step={step} />}
      </div>
      <div className="flex items-center gap-2">
        {step === 0 && (
          <>
            <Link
              to="/settings"
              aria-label="Settings"
              title="Settings"
              className={cn(
                RAISED,
                'inline-flex size-8 items-center justify-center rounded-full text-muted-foreground hover:bg-muted hover:text-foreground',
              )}
            >
              <SettingsIcon aria-hidden className="size-4" />
            </Link>
            {account && <div className={RAISED}>{account}</div>}
          </>
        )}
        {step >= 1 && step <= 3 && (
          <Button variant="ghost" size="sm" className={RAISED} onClick={onSkip}>
            Skip
          </Button>
        )}
        {step === 4 && (
          <span data-live-count className="font-mono text-xs text-muted-foreground">
            {taskCount(titleCount)}
          </span>
        )}
      </div>
    </header>
  );
}
