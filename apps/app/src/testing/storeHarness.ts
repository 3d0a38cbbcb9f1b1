// Development builds only: lets browser tests drive the real store in a real browser database.
import * as store from '@/store';

(window as unknown as { quorvStore: typeof store }).quorvStore = store;
document.body.dataset.ready = 'true';
