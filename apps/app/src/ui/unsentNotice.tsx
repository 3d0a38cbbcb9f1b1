import { Notice } from './notice';

/** Keeps the texts whose save failed in view, so what was typed is never lost. */
export function UnsentNotices({ texts, onDismiss }: { texts: readonly string[]; onDismiss: (index: number) => void }) {
  if (texts.length === 0) return null;
  return (
    <div className="mb-2 flex flex-col gap-1">
      {texts.map((text, index) => (
        <Notice
          key={`${index}:${text}`}
          tone="alert"
          autoCloseMs={null}
          onDismiss={() => onDismiss(index)}
          dismissLabel="Dismiss unsaved text"
        >
          <span>Not saved: </span>
          <span className="break-words whitespace-pre-wrap select-text">{text}</span>
        </Notice>
      ))}
    </div>
  );
}
