// Fault control: tests tell the service to answer the next N matching requests
// badly, so the client's handling of each failure can be exercised for real.

export interface FaultRule {
  /** Upper-case method to match; any when absent. */
  method?: string;
  /** The path without query: exact text, a prefix when it ends with "*", or a pattern. */
  path: string | RegExp;
  /** How many matching requests the fault answers (default 1; Infinity for all). */
  times?: number;
  /**
   * The share of matching requests the fault answers (0 < chance <= 1; default 1). A request it
   * passes over goes on to the next rule, so several rules make a mix of faults.
   */
  chance?: number;
  /** Seeds the chance draws, so a run can be repeated; unseeded draws use Math.random. */
  seed?: number;
  /** Answer with this status (with a JSON refusal body unless `htmlBody`). */
  status?: number;
  code?: string;
  message?: string;
  accountId?: string;
  /** Retry-After header: seconds as a number, or the header text (an HTTP date, say). */
  retryAfter?: number | string;
  /** Answer with this HTML text instead of a JSON refusal. */
  htmlBody?: string;
  /** Wait this long before answering (then answer normally unless a status is given). */
  delayMs?: number;
  /** Never answer; the request ends only when the client gives up. */
  hang?: boolean;
  /** Drop the connection without an answer. */
  drop?: boolean;
  /** Run the request for real, then lose its answer and reply with the fault instead. */
  applyThenFail?: boolean;
}

export interface FaultHandle {
  /** Matching requests the fault still answers. */
  readonly remaining: number;
  cancel(): void;
}

interface ActiveFault {
  rule: FaultRule;
  remaining: number;
  draw: () => number;
}

/** mulberry32: a small seeded generator of numbers in [0, 1). */
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function matchesPath(pattern: FaultRule['path'], path: string): boolean {
  if (pattern instanceof RegExp) return pattern.test(path);
  if (pattern.endsWith('*')) return path.startsWith(pattern.slice(0, -1));
  return path === pattern;
}

export class FaultTable {
  private faults: ActiveFault[] = [];

  add(rule: FaultRule): FaultHandle {
    const times = rule.times ?? 1;
    if (!(times > 0)) throw new Error('A fault must answer at least one request');
    if (rule.status !== undefined && (rule.status < 200 || rule.status > 599)) {
      throw new Error(`A fault status must lie in 200..599, not ${rule.status}`);
    }
    if (rule.chance !== undefined && !(rule.chance > 0 && rule.chance <= 1)) {
      throw new Error(`A fault chance must lie in (0, 1], not ${rule.chance}`);
    }
    const draw = rule.seed === undefined ? Math.random : seeded(rule.seed);
    const fault: ActiveFault = { rule, remaining: times, draw };
    this.faults.push(fault);
    return {
      get remaining() {
        return fault.remaining;
      },
      cancel: () => {
        fault.remaining = 0;
        this.faults = this.faults.filter((f) => f !== fault);
      },
    };
  }

  /** Takes the first fault for this request, counting it used. */
  take(method: string, path: string): FaultRule | undefined {
    const fault = this.faults.find(
      (f) =>
        f.remaining > 0 &&
        (f.rule.method === undefined || f.rule.method === method) &&
        matchesPath(f.rule.path, path) &&
        (f.rule.chance === undefined || f.draw() < f.rule.chance),
    );
    if (!fault) return undefined;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults = this.faults.filter((f) => f !== fault);
    return fault.rule;
  }

  clear(): void {
    this.faults = [];
  }
}

/** The reply a fault gives in place of the real one. */
export function faultResponse(rule: FaultRule): Response {
  const status = rule.status ?? 500;
  const headers = new Headers();
  if (rule.retryAfter !== undefined) headers.set('Retry-After', String(rule.retryAfter));
  if (rule.htmlBody !== undefined) {
    headers.set('Content-Type', 'text/html; charset=utf-8');
    return new Response(status === 204 ? null : rule.htmlBody, { status, headers });
  }
  if (status === 204) return new Response(null, { status, headers });
  headers.set('Content-Type', 'application/json; charset=utf-8');
  const body = {
    message: rule.message ?? `Injected failure (${status})`,
    ...(rule.code !== undefined ? { code: rule.code } : {}),
    ...(rule.accountId !== undefined ? { accountId: rule.accountId } : {}),
  };
  return new Response(JSON.stringify(body), { status, headers });
}
