// Journeys driven by automation slow every store write down, to type against a busy machine.
// Only a page under automation (navigator.webdriver) reads the setting, once, as it loads.
const DELAY_KEY = 'quorvanel.automation.storeDelayMs';
const MAX_DELAY_MS = 5000;

let delayMs: number | undefined;

function readDelay(): number {
  if (delayMs !== undefined) return delayMs;
  delayMs = 0;
  try {
    if (typeof navigator !== 'undefined' && navigator.webdriver === true) {
      const value = Number(globalThis.sessionStorage?.getItem(DELAY_KEY) ?? 0);
      if (value > 0) delayMs = Math.min(value, MAX_DELAY_MS);
    }
  } catch {
    // Storage refused: no delay.
  }
  return delayMs;
}

export async function automationDelay(): Promise<void> {
  const ms = readDelay();
  if (ms > 0) await new Promise((resolve) => setTimeout(resolve, ms));
}
