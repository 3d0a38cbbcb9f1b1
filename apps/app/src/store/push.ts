// Starts an upload of queued changes after a local change. Sending lives with the sync code;
// until it is wired in, queued entries simply wait in the outbox.
export async function requestPush(): Promise<void> {}
