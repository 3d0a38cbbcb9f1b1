// The main window's start-up, begun as this module is evaluated: the entry imports it before the
// rest of the page's code, so the database opens and the first screen's data is read while React,
// the router and the screens are still being evaluated.
import { decideRole, type RoleGlobals } from './roles';
import { markStart } from './startMarks';
import { startLocalWorkspace, takeLinkedTasks } from './startup';

markStart('script');

export const earlyStart =
  decideRole(window.location.pathname, window as unknown as RoleGlobals) === 'main'
    ? startLocalWorkspace(takeLinkedTasks())
    : undefined;
// The shell shows a failure once it renders; until then it is not an unhandled one.
earlyStart?.catch(() => undefined);
