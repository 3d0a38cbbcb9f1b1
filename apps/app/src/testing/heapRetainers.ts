// What still holds an object after a full collection, read from a heap snapshot of this process.
// A WeakRef alone cannot tell a leak of ours from React's development-only bookkeeping (every
// fiber keeps the stack it was created on, and with it that render's scope), which the product's
// build does not have; here those links are left out.
import { Session } from 'node:inspector/promises';

const DEVELOPMENT_ONLY = new Set(['_debugStack', '_debugOwner', '_debugInfo', '_debugTask']);

interface Snapshot {
  snapshot: { meta: { node_fields: string[]; edge_fields: string[]; edge_types: [string[], ...unknown[]] } };
  nodes: number[];
  edges: number[];
  strings: string[];
}

/** A handle on one object in the heap that does not itself keep the object alive. */
export interface HeapProbe {
  /** The chain of links from a root to the object, or null once only weak or development-only links hold it. */
  retainedBy(): Promise<string[] | null>;
}

/** Takes `take()`'s object by its heap id; the caller must not keep it (nor a closure over it). */
export async function probeHeapObject(take: () => object): Promise<HeapProbe> {
  const session = new Session();
  session.connect();
  await session.post('HeapProfiler.enable');
  // Objects keep their heap ids from one snapshot to the next only while the profiler tracks them.
  await session.post('HeapProfiler.startTrackingHeapObjects', { trackAllocations: false });
  const global = globalThis as { __heapProbe?: object };
  global.__heapProbe = take();
  const { result } = await session.post('Runtime.evaluate', {
    expression: 'globalThis.__heapProbe',
    objectGroup: 'probe',
  });
  const { heapSnapshotObjectId } = await session.post('HeapProfiler.getHeapObjectId', { objectId: result.objectId! });
  delete global.__heapProbe;
  await session.post('Runtime.releaseObjectGroup', { objectGroup: 'probe' });
  const id = Number(heapSnapshotObjectId);

  return {
    async retainedBy() {
      const chunks: string[] = [];
      session.on('HeapProfiler.addHeapSnapshotChunk', (message) => chunks.push(message.params.chunk));
      await session.post('HeapProfiler.collectGarbage');
      await session.post('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      session.disconnect();
      return pathFromRoot(JSON.parse(chunks.join('')) as Snapshot, id);
    },
  };
}

function indexOf(fields: string[], name: string): number {
  const at = fields.indexOf(name);
  if (at < 0) throw new Error(`heap snapshot without ${name}`);
  return at;
}

function pathFromRoot(heap: Snapshot, id: number): string[] | null {
  const meta = heap.snapshot.meta;
  const edgeTypes = meta.edge_types[0];
  const N = meta.node_fields.length;
  const E = meta.edge_fields.length;
  const nodeName = indexOf(meta.node_fields, 'name');
  const nodeId = indexOf(meta.node_fields, 'id');
  const nodeEdges = indexOf(meta.node_fields, 'edge_count');
  const edgeType = indexOf(meta.edge_fields, 'type');
  const edgeName = indexOf(meta.edge_fields, 'name_or_index');
  const edgeTo = indexOf(meta.edge_fields, 'to_node');
  const { nodes, edges } = heap;
  const count = nodes.length / N;

  const typeOf = (edge: number) => edgeTypes[edges[edge + edgeType]!];
  const holds = (edge: number) => {
    const type = typeOf(edge);
    if (type === 'weak') return false;
    return !(type === 'property' && DEVELOPMENT_ONLY.has(heap.strings[edges[edge + edgeName]!]!));
  };
  const label = (edge: number) => {
    const type = typeOf(edge);
    const name = edges[edge + edgeName]!;
    return type === 'element' || type === 'hidden' ? String(name) : heap.strings[name];
  };

  // Each node's retainers as (node, edge) pairs in one flat array, from `start[node]`, without the
  // links that hold nothing in the product.
  const start = new Int32Array(count + 1);
  let target = -1;
  for (let node = 0, edge = 0; node < count; node++) {
    if (nodes[node * N + nodeId] === id) target = node;
    for (let k = nodes[node * N + nodeEdges]!; k > 0; k--, edge += E) {
      if (holds(edge)) start[edges[edge + edgeTo]! / N + 1]! += 2;
    }
  }
  if (target < 0) return null; // collected
  for (let node = 0; node < count; node++) start[node + 1]! += start[node]!;
  const retainers = new Int32Array(start[count]!);
  const filled = start.slice(0, count);
  for (let node = 0, edge = 0; node < count; node++) {
    for (let k = nodes[node * N + nodeEdges]!; k > 0; k--, edge += E) {
      if (!holds(edge)) continue;
      const to = edges[edge + edgeTo]! / N;
      retainers[filled[to]!++] = node;
      retainers[filled[to]!++] = edge;
    }
  }

  // The shortest chain back to the snapshot's root, node 0.
  const via = new Map<number, [node: number, edge: number] | null>([[target, null]]);
  const queue = [target];
  for (let i = 0; i < queue.length; i++) {
    const node = queue[i]!;
    if (node === 0) {
      const chain: string[] = [];
      for (let at: number | undefined = node; at !== undefined;) {
        const step = via.get(at);
        const name = heap.strings[nodes[at * N + nodeName]!]!.slice(0, 40);
        chain.push(step ? `${name} .${label(step[1])}` : name);
        at = step?.[0];
      }
      return chain;
    }
    for (let k = start[node]!; k < start[node + 1]!; k += 2) {
      const from = retainers[k]!;
      if (!via.has(from)) {
        via.set(from, [node, retainers[k + 1]!]);
        queue.push(from);
      }
    }
  }
  return null;
}
