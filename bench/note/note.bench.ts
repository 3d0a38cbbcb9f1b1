// Note editor benchmark: writing the Markdown of a note at the 20,000-character limit (done once per
// change while typing), reading it back (done when a note is opened) and counting its checklist
// (done per row badge). Prints medians; asserts nothing.
//   npx tsx bench/note/note.bench.ts [--runs N]
import { performance } from 'node:perf_hooks';
import { JSDOM } from 'jsdom';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30;

// The editor needs a document even without layout.
const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
const g = globalThis as Record<string, unknown>;
for (const key of [
  'window',
  'document',
  'navigator',
  'Node',
  'HTMLElement',
  'Element',
  'DOMParser',
  'getComputedStyle',
  'MutationObserver',
  'requestAnimationFrame',
  'cancelAnimationFrame',
]) {
  if (!(key in g) || key === 'window' || key === 'document') {
    Object.defineProperty(g, key, {
      value: (dom.window as unknown as Record<string, unknown>)[key],
      configurable: true,
      writable: true,
    });
  }
}

/** About 20,000 characters: paragraphs with marks, a long checklist and nested lists. */
function bigNote(): string {
  const parts: string[] = [];
  let length = 0;
  let i = 0;
  while (length < 19_000) {
    const block =
      i % 3 === 0
        ? `Paragraph ${i} with **bold**, *italic*, \`code\` and a [link](https://example.com/${i}).`
        : i % 3 === 1
          ? `- [${i % 2 ? 'x' : ' '}] item ${i}\n- [ ] item ${i} b\n  - [x] nested ${i}`
          : `${i}. step ${i}\n   - detail ${i} with 2 \\* 3 &lt; 4`;
    parts.push(block);
    length += block.length + 2;
    i++;
  }
  return parts.join('\n\n');
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function measure(name: string, run: () => void) {
  run(); // warm-up
  const times: number[] = [];
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    run();
    times.push(performance.now() - t0);
  }
  console.log(`${name.padEnd(42)} median ${median(times).toFixed(2)} ms over ${RUNS} runs`);
}

async function main() {
  const { Editor } = await import('@tiptap/core');
  const { noteExtensions } = await import('../../apps/app/src/ui/note/extensions');
  const { countChecklist } = await import('../../apps/app/src/ui/note/checklist');
  const note = bigNote();
  const editor = new Editor({ extensions: noteExtensions(), content: note, contentType: 'markdown' });
  console.log(`note: ${[...note].length} code points, ${countChecklist(note).total} checklist lines`);

  measure('write the Markdown (per change)', () => {
    editor.getMarkdown();
  });
  measure('read a note into the editor', () => {
    editor.commands.setContent(note, { contentType: 'markdown', emitUpdate: false });
  });
  measure('count the checklist (row badge)', () => {
    countChecklist(note);
  });
  editor.destroy();
}

void main();
