// The transport over the core's loopback HTTP server: commands are POST /cmd/<name> carrying
// the per-run secret, shell operations go to the shell's channel (or POST /shell/<op>), events arrive through
// window.__quipstackEvent (script evaluation by the shell, or the /events stream otherwise).
// Inside the application the library itself (`bootstrap`, megabytes for a large library) is asked
// for through the shell's channel and arrives as one script the shell runs in the page,
// window.__quipstackBootstrap({id, answer} or {id, error}): this engine reads an HTTP answer at a
// few tens of megabytes a second on the page's own thread, a script in one message. A large
// answer comes as pieces of its text ({id, part}, ..., {id, last}), so that the shell never
// hands the web view more than a piece at a time. A whole library's answer carries its memes in
// blocks a line each, parsed as each line comes in (AnswerLines).

import { EventHub } from './event_hub';
import { read_block, type MemeColumns, type ReadBlock } from './meme_columns';
import { trace_step } from './startup_trace';
import type { RawBody, Transport } from './transport';

export interface BootConfig {
  secret: string;
  assetSecret: string;
  base: string;
  window: 'main' | 'picker';
  platform: string;
  /** Set by the shell when it delivers events itself; otherwise the page opens /events. */
  events?: 'script' | 'sse';
  /** The sync service's address when the setting `syncUrl` is unset (QUIPSTACK_SYNC_URL). */
  syncUrl?: string;
  /** The application shell's own channel for shell operations (dialogs, drag-out, opener...). */
  shell?: (op: string, args: Record<string, unknown>) => Promise<unknown>;
}

declare global {
  interface Window {
    __QUIPSTACK__?: BootConfig;
    __quipstackEvent?: (name: string, payload: unknown) => void;
    __quipstackBootstrap?: (message: PushedAnswer) => void;
  }
}

/** A bootstrap answer the shell runs in the page: the answer to the ask `id`, or why it failed;
 * or one piece of the answer's JSON text, `part` followed by more, `last` the end. */
export interface PushedAnswer {
  id: number;
  answer?: unknown;
  error?: string;
  part?: string;
  last?: string;
}

async function read_answer(res: Response): Promise<unknown> {
  if (!res.ok) {
    const text = await res.text();
    throw new Error(text || `The core answered ${res.status}.`);
  }
  const type = res.headers.get('content-type') ?? '';
  if (type.startsWith('application/json')) return res.json();
  return res.arrayBuffer();
}

/**
 * An answer's text as its pieces come, read a line at a time. A whole library's answer puts
 * each block of its meme list on a line of its own (`{"memes":{"mediaDir":...,"blocks":[` first,
 * then one block a line, each after the first led by a comma, then `]}` and the rest of the
 * answer), and JSON text has no other newline: each block is parsed as soon as its line is in,
 * between the pieces, rather than the whole text at the end, and read into records under the
 * media folder the first line names (the rest of a large library is still being read
 * meanwhile). A text of one line is parsed once it is whole.
 */
class AnswerLines {
  private head: string | null = null;
  private mediaDir: string | null = null;
  private carry = '';
  private blocks: (MemeColumns | ReadBlock)[] = [];
  private broken = false;

  take(piece: string): void {
    let text = this.carry + piece;
    let nl = text.indexOf('\n');
    while (nl >= 0) {
      const line = text.slice(0, nl);
      if (this.head === null) {
        this.head = line;
        this.mediaDir = head_media_dir(line);
      } else {
        this.block(line);
      }
      text = text.slice(nl + 1);
      nl = text.indexOf('\n');
    }
    this.carry = text;
  }

  /** The answer, once the last piece is in; undefined when it is not JSON of this form. */
  finish(): unknown {
    try {
      if (this.head === null) return JSON.parse(this.carry);
      if (this.broken) return undefined;
      const answer = JSON.parse(this.head + this.carry) as { memes?: { blocks?: unknown[] } };
      if (!Array.isArray(answer?.memes?.blocks) || answer.memes.blocks.length !== 0) return undefined;
      answer.memes.blocks = this.blocks;
      return answer;
    } catch {
      return undefined;
    }
  }

  private block(line: string): void {
    if (this.broken) return;
    let columns: MemeColumns;
    try {
      columns = JSON.parse(line.charCodeAt(0) === 44 /* , */ ? line.slice(1) : line) as MemeColumns;
    } catch {
      this.broken = true;
      return;
    }
    // A block that is not a table of memes is read again at the end, and fails there.
    let read: ReadBlock | null = null;
    if (this.mediaDir !== null) {
      try {
        read = read_block(columns, this.mediaDir);
      } catch {
        read = null;
      }
    }
    this.blocks.push(read ?? columns);
  }
}

/** The media folder a whole answer's first line names before its list's blocks, or null. */
function head_media_dir(line: string): string | null {
  if (!line.endsWith('"blocks":[')) return null;
  try {
    const dir = (JSON.parse(`${line}]}}`) as { memes?: { mediaDir?: unknown } }).memes?.mediaDir;
    return typeof dir === 'string' ? dir : null;
  } catch {
    return null;
  }
}

/** The name an ask's answer is traced under at start-up: the first screen's and the whole
 * library's (a reload's answer of what changed is not part of the start). */
function traced_answer(args: Record<string, unknown>): string | null {
  if ('since' in args) return null;
  return args.part === 'first' ? 'first screen' : 'whole library';
}

export class LoopbackTransport implements Transport {
  readonly windowLabel: 'main' | 'picker';
  private hub = new EventHub();
  private asked = new Map<number, { ok: (v: unknown) => void; fail: (e: Error) => void; traced: string | null }>();
  private pieces = new Map<number, AnswerLines>();
  private next_ask = 1;

  constructor(private config: BootConfig) {
    this.windowLabel = config.window;
    window.__quipstackEvent = (name, payload) => this.hub.emit(name, payload);
    window.__quipstackBootstrap = (m) => this.pushed(m);
    if (config.events !== 'script' && typeof EventSource !== 'undefined') this.openEventStream();
  }

  private openEventStream() {
    const url = `${this.config.base}/events?secret=${encodeURIComponent(this.config.secret)}`;
    const source = new EventSource(url);
    const known = new Set<string>();
    // SSE needs one listener per event name; the core's names are few and fixed.
    for (const name of [
      'library-changed', 'picker-open', 'collected', 'navigate', 'join-binder', 'search-seen',
      'search-download', 'steal-download', 'video-tools-download', 'video-link-progress',
      'library-progress', 'updater-progress',
    ]) {
      known.add(name);
      source.addEventListener(name, (ev) => {
        const data = (ev as MessageEvent).data as string;
        let payload: unknown = null;
        try {
          payload = data === '' ? null : JSON.parse(data);
        } catch {
          payload = data;
        }
        this.hub.emit(name, payload);
      });
    }
  }

  private headers(extra: Record<string, string>): Record<string, string> {
    return {
      'x-quipstack-secret': this.config.secret,
      'x-quipstack-window': this.config.window,
      ...extra,
    };
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (name === 'bootstrap' && typeof this.config.shell === 'function') return this.ask_bootstrap(this.config.shell, args);
    const res = await fetch(`${this.config.base}/cmd/${name}`, {
      method: 'POST',
      headers: this.headers({ 'content-type': 'application/json' }),
      body: JSON.stringify(args),
    });
    if (name === 'bootstrap') trace_step('bootstrap answer arriving');
    return read_answer(res);
  }

  private ask_bootstrap(shell: NonNullable<BootConfig['shell']>, args: Record<string, unknown>): Promise<unknown> {
    const id = this.next_ask++;
    return new Promise((ok, fail) => {
      this.asked.set(id, { ok, fail, traced: traced_answer(args) });
      // The call answers once the shell has taken the ask; the answer itself comes pushed.
      shell('bootstrap', { ...args, id }).catch((e: unknown) => {
        if (!this.asked.delete(id)) return;
        fail(e instanceof Error ? e : new Error(String(e)));
      });
    });
  }

  private pushed(m: PushedAnswer) {
    const waiting = this.asked.get(m?.id);
    if (!waiting) return;  // an ask of a page that has since been replaced
    trace_step('bootstrap answer arriving');
    const traced = waiting.traced;
    if (typeof m.part === 'string') {
      let lines = this.pieces.get(m.id);
      if (!lines) {
        if (traced) trace_step(`${traced}: first piece in`);
        this.pieces.set(m.id, (lines = new AnswerLines()));
      }
      lines.take(m.part);
      return;
    }
    this.asked.delete(m.id);
    const lines = this.pieces.get(m.id) ?? new AnswerLines();
    this.pieces.delete(m.id);
    if (typeof m.error === 'string') return waiting.fail(new Error(m.error));
    if (typeof m.last !== 'string') {
      if (traced) trace_step(`${traced}: parsed`);
      return waiting.ok(m.answer);
    }
    if (traced) trace_step(`${traced}: last piece in`);
    lines.take(m.last);
    const answer = lines.finish();
    if (answer === undefined) return waiting.fail(new Error("The library's answer could not be read."));
    if (traced) trace_step(`${traced}: parsed`);
    waiting.ok(answer);
  }

  async invokeRaw(name: string, body: RawBody, headers: Record<string, string>): Promise<unknown> {
    const res = await fetch(`${this.config.base}/cmd/${name}`, {
      method: 'POST',
      headers: this.headers({ ...headers, 'content-type': 'application/octet-stream' }),
      body: body as BodyInit,
    });
    return read_answer(res);
  }

  async shell(op: string, args: Record<string, unknown>): Promise<unknown> {
    // Inside the application the shell answers over its script-message channel; a page that
    // the shell did not open (a browser in tests) has only the bridge route.
    if (typeof this.config.shell === 'function') return this.config.shell(op, args);
    const res = await fetch(`${this.config.base}/shell/${op}`, {
      method: 'POST',
      headers: this.headers({ 'content-type': 'application/json' }),
      body: JSON.stringify(args),
    });
    return read_answer(res);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    return this.hub.listen(event, handler);
  }

  assetUrl(path: string): string {
    return `${this.config.base}/asset/${this.config.assetSecret}/${encodeURIComponent(path)}`;
  }
}
