// Fault control: tests tell the service to answer the next N matching requests
// badly, so the client's handling of each failure can be exercised for real.

export interface FaultSpec {
  /** Upper-case method to match; any when absent. */
  method?: string;
  /** The path without query: exact text, a prefix when it ends with "*", or a pattern. */
  path: string | RegExp;
  /** How many matching requests the fault answers (default 1; Infinity for all). */
  times?: number;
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
  spec: FaultSpec;
  remaining: number;
}

function matchesPath(pattern: FaultSpec['path'], path: string): boolean {
  if (pattern instanceof RegExp) return pattern.test(path);
  if (pattern.endsWith('*')) return path.startsWith(pattern.slice(0, -1));
  return path === pattern;
}

export class FaultTable {
  private faults: ActiveFault[] = [];

  add(spec: FaultSpec): FaultHandle {
    const times = spec.times ?? 1;
    if (!(times > 0)) throw new Error('A fault must answer at least one request');
    if (spec.status !== undefined && (spec.status < 200 || spec.status > 599)) {
      throw new Error(`A fault status must lie in 200..599, not ${spec.status}`);
    }
    const fault: ActiveFault = { spec, remaining: times };
    this.faults.push(fault);
    const table = this;
    return {
      get remaining() {
        return fault.remaining;
      },
      cancel() {
        fault.remaining = 0;
        table.faults = table.faults.filter((f) => f !== fault);
      },
    };
  }

  /** Takes the first fault for this request, counting it used. */
  take(method: string, path: string): FaultSpec | undefined {
    const fault = this.faults.find(
      (f) => f.remaining > 0 && (f.spec.method === undefined || f.spec.method === method) && matchesPath(f.spec.path, path),
    );
    if (!fault) return undefined;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults = this.faults.filter((f) => f !== fault);
    return fault.spec;
  }

  clear(): void {
    this.faults = [];
  }
}

/** The reply a fault gives in place of the real one. */
export function faultResponse(spec: FaultSpec): Response {
  const status = spec.status ?? 500;
  const headers = new Headers();
  if (spec.retryAfter !== undefined) headers.set('Retry-After', String(spec.retryAfter));
  if (spec.htmlBody !== undefined) {
    headers.set('Content-Type', 'text/html; charset=utf-8');
    return new Response(status === 204 ? null : spec.htmlBody, { status, headers });
  }
  if (status === 204) return new Response(null, { status, headers });
  headers.set('Content-Type', 'application/json; charset=utf-8');
  const body = {
    message: spec.message ?? `Injected failure (${status})`,
    ...(spec.code !== undefined ? { code: spec.code } : {}),
    ...(spec.accountId !== undefined ? { accountId: spec.accountId } : {}),
  };
  return new Response(JSON.stringify(body), { status, headers });
}
