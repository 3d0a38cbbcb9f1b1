import { useState } from 'react';
import { CheckIcon, PlusIcon, SettingsIcon } from 'lucide-react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  Input,
  Menu,
  MenuContent,
  MenuItem,
  MenuSeparator,
  MenuTrigger,
  Notice,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipProvider,
} from '..';
import { useAppearance, quorvTheme } from '../theme';

const variants = ['default', 'outline', 'secondary', 'ghost', 'destructive', 'link'] as const;
const sizes = ['default', 'xs', 'sm', 'lg'] as const;
const iconSizes = ['icon', 'icon-xs', 'icon-sm', 'icon-lg'] as const;

// Every kit part in one page, for looking at both themes side by side in development.
export function Gallery() {
  const appearance = useAppearance();
  const [notice, setNotice] = useState(true);
  return (
    <TooltipProvider>
      <main className="mx-auto flex max-w-4xl flex-col gap-8 p-8" data-testid="gallery">
        <header className="flex items-center gap-3">
          <h1 className="text-2xl font-semibold">Kit gallery</h1>
          <span className="font-mono text-xs text-muted-foreground" data-testid="appearance">
            {appearance}
          </span>
          {(['light', 'dark', 'system'] as const).map((value) => (
            <Button key={value} size="xs" variant="outline" onClick={() => void quorvTheme()?.set(value)}>
              {value}
            </Button>
          ))}
        </header>

        <section className="flex flex-col gap-3" aria-label="Buttons">
          {variants.map((variant) => (
            <div key={variant} className="flex flex-wrap items-center gap-2">
              {sizes.map((size) => (
                <Button key={size} variant={variant} size={size}>
                  <CheckIcon data-icon="inline-start" /> {variant} {size}
                </Button>
              ))}
              {iconSizes.map((size) => (
                <Button key={size} variant={variant} size={size} aria-label={`${variant} ${size}`}>
                  <PlusIcon />
                </Button>
              ))}
              <Button variant={variant} disabled>
                disabled
              </Button>
              <Button variant={variant} aria-invalid>
                invalid
              </Button>
            </div>
          ))}
          <div data-slot="button-group" className="flex gap-1" data-testid="button-group">
            <Button size="sm" variant="outline">
              In a group
            </Button>
            <Button size="icon-sm" variant="outline" aria-label="Grouped settings">
              <SettingsIcon />
            </Button>
          </div>
        </section>

        <section className="flex max-w-sm flex-col gap-2" aria-label="Inputs">
          <Input placeholder="A task title" />
          <Input type="email" placeholder="you@example.com" />
          <Input placeholder="Disabled" disabled />
          <Input placeholder="Invalid" aria-invalid />
        </section>

        <section className="flex gap-2" aria-label="Dialogs">
          <Dialog>
            <DialogTrigger asChild>
              <Button variant="outline">Open dialog</Button>
            </DialogTrigger>
            <DialogContent>
              <DialogHeader>
                <DialogTitle>Remove task</DialogTitle>
                <DialogDescription>
                  This removes the task. <a href="#gallery">Learn more</a>
                </DialogDescription>
              </DialogHeader>
              <DialogFooter showCloseButton>
                <Button variant="destructive">Remove</Button>
              </DialogFooter>
            </DialogContent>
          </Dialog>
          <Dialog>
            <DialogTrigger asChild>
              <Button variant="outline">Open custom dialog</Button>
            </DialogTrigger>
            <DialogContent positioning="custom" className="top-4 right-4">
              <DialogTitle>Placed by the caller</DialogTitle>
            </DialogContent>
          </Dialog>
        </section>

        <section aria-label="Tabs" className="flex flex-col gap-4">
          {(['default', 'line'] as const).map((variant) => (
            <Tabs key={variant} defaultValue="week">
              <TabsList variant={variant}>
                <TabsTrigger value="week">Week</TabsTrigger>
                <TabsTrigger value="month">Month</TabsTrigger>
                <TabsTrigger value="quarter">Quarter</TabsTrigger>
              </TabsList>
              <TabsContent value="week">Week panel ({variant})</TabsContent>
              <TabsContent value="month">Month panel ({variant})</TabsContent>
              <TabsContent value="quarter">Quarter panel ({variant})</TabsContent>
            </Tabs>
          ))}
        </section>

        <section aria-label="Menus and tooltips" className="flex gap-2">
          <Menu>
            <MenuTrigger asChild>
              <Button variant="ghost">Account</Button>
            </MenuTrigger>
            <MenuContent>
              <MenuItem>Settings</MenuItem>
              <MenuSeparator />
              <MenuItem variant="destructive">Sign out</MenuItem>
            </MenuContent>
          </Menu>
          <Tooltip content="Settings">
            <Button variant="ghost" size="icon" aria-label="Settings">
              <SettingsIcon />
            </Button>
          </Tooltip>
        </section>

        <section aria-label="Notices" className="flex flex-col gap-2">
          {notice && (
            <Notice onDismiss={() => setNotice(false)} autoCloseMs={null}>
              Added 3 to the end of the list
            </Notice>
          )}
          <Notice tone="alert" autoCloseMs={null}>
            Could not save this change.
          </Notice>
        </section>

        <section aria-label="Tokens" className="flex flex-wrap gap-2">
          {[
            'background',
            'card',
            'primary',
            'secondary',
            'muted',
            'accent',
            'destructive',
            'border',
            'input',
            'ring',
          ].map((role) => (
            <div key={role} className="flex flex-col items-center gap-1">
              <div className="size-10 rounded-lg border" style={{ background: `var(--${role})` }} />
              <span className="font-mono text-[10px] text-muted-foreground">{role}</span>
            </div>
          ))}
          <div className="dark rounded-xl bg-background p-3 text-foreground" data-testid="dark-island">
            dark island
          </div>
        </section>
      </main>
    </TooltipProvider>
  );
}
