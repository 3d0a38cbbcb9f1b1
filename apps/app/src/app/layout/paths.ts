import { ChartColumnIcon, CircleDotIcon, EllipsisIcon, ListChecksIcon, type LucideIcon } from 'lucide-react';
import type { PassPhase } from '@/domain';

/** The router path relative to the app's base path ("/app/list" → "/list"). */
export function relativePath(pathname: string): string {
  const rest = pathname.replace(/^\/app(?=\/|$)/, '');
  return rest === '' ? '/' : rest;
}

export interface NavItem {
  path: string;
  title: string;
  shortLabel: string;
  icon: LucideIcon;
}

export const navItems: readonly NavItem[] = [
  { path: '/list', title: 'This week’s list', shortLabel: 'List', icon: ListChecksIcon },
  { path: '/focus', title: 'Focus', shortLabel: 'Focus', icon: CircleDotIcon },
  { path: '/results', title: 'Results', shortLabel: 'Results', icon: ChartColumnIcon },
];

export const mobileNavItems: readonly NavItem[] = [
  ...navItems,
  { path: '/more', title: 'More', shortLabel: 'More', icon: EllipsisIcon },
];

/** The pages reached from "More": its bottom-navigation item stays current on them. */
export const morePaths: readonly string[] = ['/more', '/settings', '/delete-account'];

export function isCurrentMobileItem(itemPath: string, path: string): boolean {
  return itemPath === path || (itemPath === '/more' && morePaths.includes(path));
}

export interface ModeInput {
  configured: boolean;
  /** The row's onboarding step; absent without an onboarding record. */
  onboardingStep?: number;
  passPhase?: PassPhase;
  path: string;
  wide: boolean;
}

export interface LayoutModes {
  focusMode: boolean;
  onboardingShown: boolean;
  choosingOnList: boolean;
  sideBarShown: boolean;
  headerShown: boolean;
  /** A configured workspace has nothing left to set up: "/setup" goes to the list. */
  leaveSetup: boolean;
}

// Settings and account deletion stay reachable before the first list is saved.
const reachableBeforeSetup = new Set(['/settings', '/delete-account']);

export function layoutModes({ configured, onboardingStep, passPhase, path, wide }: ModeInput): LayoutModes {
  const focusMode = configured && path === '/focus';
  const readyStep = onboardingStep === 5 && (passPhase === undefined || passPhase === 'done');
  const onboardingShown = ((!configured || readyStep) && !reachableBeforeSetup.has(path)) || path === '/setup';
  const choosingOnList = passPhase === 'choosing' && (path === '/list' || path === '/');
  const sideBarShown = wide && !focusMode && !onboardingShown;
  const headerShown = wide && !onboardingShown && !sideBarShown;
  const leaveSetup = configured && onboardingStep !== 5 && path === '/setup';
  return { focusMode, onboardingShown, choosingOnList, sideBarShown, headerShown, leaveSetup };
}

/** The floating quick-add button stays off the pages that have their own way to add tasks. */
export function showsQuickAddButton(path: string, onboardingShown: boolean): boolean {
  return !onboardingShown && path !== '/list' && path !== '/' && path !== '/more';
}
