// Phrase grammar benchmark: one quick-add line of 100,000 characters (the textarea's limit) in
// the shapes that would cost most to a backtracking reader. Prints medians; asserts nothing.
// Goal: 50 ms or less per line.
//   npx tsx bench/quick-add/grammar.bench.ts [--runs N]
import { performance } from 'node:perf_hooks';
import { parseQuickAddLine } from '../../apps/app/src/panels/quick-add/parseQuickAddLine';

const LENGTH = 100_000;
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30;
const TODAY = '2026-03-04';

const fill = (unit: string, tail = '') =>
  unit.repeat(Math.ceil((LENGTH - tail.length) / unit.length)).slice(0, LENGTH - tail.length) + tail;

const lines: Record<string, string> = {
  'one word': fill('x'),
  'words and a phrase': fill('task ', ' every 2 months on the 15th'),
  'white space run': `a${' '.repeat(LENGTH - 10)}tomorrow`,
  'every every every': fill('every ', 'day'),
  'tabs between words': fill('every\t', ' mon'),
};

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

for (const [name, line] of Object.entries(lines)) {
  parseQuickAddLine(line, TODAY); // warm up
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    parseQuickAddLine(line, TODAY);
    times.push(performance.now() - start);
  }
  console.log(
    `${name.padEnd(20)} ${line.length} chars  median ${median(times).toFixed(3)} ms  max ${Math.max(...times).toFixed(3)} ms`,
  );
}
