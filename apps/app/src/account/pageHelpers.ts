// What the account pages keep to themselves: the application host shown on the consent page and
// the one way they leave the page.

/** The host of an application's identifier, or nothing when the identifier is not an address. */
export function clientHost(clientId: string): string {
  try {
    return new URL(clientId).host;
  } catch {
    return '';
  }
}

/** Leaves the page for another address (a full page load). Kept apart so tests can watch it. */
export const browserNavigation = {
  assign(address: string): void {
    window.location.assign(address);
  },
};
