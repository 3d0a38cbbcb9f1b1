import { Link } from '@tanstack/react-router';
import { ChevronRightIcon, SettingsIcon } from 'lucide-react';
import { MoreSlot } from '@/app/account-shell';
import { MonoCaption, PageHeader } from '@/app/PageHeader';

export function MorePage() {
  return (
    <div data-page="MorePage" className="pb-12">
      <PageHeader title="More" />
      <div className="flex max-w-[36rem] flex-col gap-8 px-5 md:px-10 xl:px-12">
        <MoreSlot />
        <nav aria-label="App">
          <MonoCaption>App</MonoCaption>
          <ul>
            <li>
              <Link to="/settings" className="flex min-h-[52px] items-center gap-3 border-b text-[15px]">
                <SettingsIcon size={18} aria-hidden />
                <span className="flex-1">Settings</span>
                <ChevronRightIcon size={16} aria-hidden className="text-muted-foreground" />
              </Link>
            </li>
          </ul>
        </nav>
      </div>
    </div>
  );
}
