export { DesktopUpdateBanner, DesktopUpdateHost, DesktopUpdatePlace, PREPARE_TIMEOUT_MS } from './DesktopUpdateBanner';
export { DesktopUpdatesSection } from './DesktopUpdatesSection';
