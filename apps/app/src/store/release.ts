// Releases schedules and planned actions that have come due. The continuity loop owns the
// release; until it is wired in, due items are released by their own actions only.
export async function releaseDueItems(): Promise<void> {}
