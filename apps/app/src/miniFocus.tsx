// The mini-focus panel's own page: it follows the main window's focus through the shell's bridge
// only, so it loads none of the main window's store, router or screens.
import './index.css';
import { mountPanel } from './app/mountPanel';
import { MiniFocusWindow } from './panels/MiniFocusWindow';

mountPanel(<MiniFocusWindow />);
