/**
 * The desktop window has no system title bar: this transparent strip across the top is where the
 * window is dragged from. The account bar's controls (101) and the update banner (110) sit above it.
 */
export function DesktopTitlebar() {
  return (
    <div
      aria-hidden="true"
      className="desktop-titlebar fixed inset-x-0 top-0 z-100 bg-transparent select-none [-webkit-app-region:drag]"
      style={{ height: 'var(--desktop-titlebar-height)' }}
    />
  );
}
