// The quick-add panel's own page: the panel talks to the main window through the shell's bridge
// only, so it loads none of the main window's store, router or screens.
import './index.css';
import { mountPanel } from './app/mountPanel';
import { QuickAddWindow } from './panels/QuickAddWindow';

mountPanel(<QuickAddWindow />);
