// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor, within } from '@testing-library/react';
import { workspace } from '@/domain/reducer.testkit';
import { MorePage } from './MorePage';
import { renderRoutedPage } from './settings/settings.testkit';

afterEach(cleanup);

describe('MorePage', () => {
  it('leads to the settings from its App navigation', async () => {
    const { user, router } = renderRoutedPage(workspace([]), '/more', MorePage);
    expect(await screen.findByRole('heading', { level: 1, name: 'More' })).toBeInTheDocument();
    const nav = screen.getByRole('navigation', { name: 'App' });
    await user.click(within(nav).getByRole('link', { name: 'Settings' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings'));
  });
});
