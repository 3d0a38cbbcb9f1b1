import type { QuorvDesktop } from '../../desktop-contracts';
import { useCaptureContextPublisher, useCaptureHandler } from './useCapture';

export interface QuickAddRelayProps {
  desktop: Pick<QuorvDesktop, 'publishCaptureContext' | 'onCapture' | 'captureResult'>;
}

/**
 * The main window's end of the quick-add relay, mounted once in the desktop shell's main window:
 * keeps the shell told where quick add saves and applies the captures the panel sends.
 */
export function QuickAddRelay({ desktop }: QuickAddRelayProps) {
  useCaptureContextPublisher(desktop);
  useCaptureHandler(desktop);
  return null;
}
