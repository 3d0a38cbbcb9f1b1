// The signed-in account's email preferences, kept on the service (not in the local database).
import { apiFetch } from '@/api';

const PATH = '/auth/preferences';

export interface AccountPreferences {
  marketingOptIn: boolean;
}

export function loadAccountPreferences(): Promise<AccountPreferences> {
  return apiFetch<AccountPreferences>(PATH);
}

/** Answers the preferences as the service stored them. */
export function saveAccountPreferences(next: AccountPreferences): Promise<AccountPreferences> {
  return apiFetch<AccountPreferences>(PATH, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(next),
  });
}
