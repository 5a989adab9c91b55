// Typings of the bridge mock.

/** One entry of a message's argument list, keyed by its type as the host received it. */
export type MessageEntry =
  | { int: number }
  | { bool: boolean }
  | { double: number }
  | { string: string }
  | { null: null }
  | { list: MessageEntry[] }
  | { dict: { [key: string]: MessageEntry } };

export interface MessageRecord { browser: number; frame: string; name: string; args: MessageEntry[]; }
export interface ConsoleRecord { browser: number; frame: string; console: string; }
export interface ErrorRecord { browser: number; frame: string; error: string; }
export type HostRecord = MessageRecord | ConsoleRecord | ErrorRecord;

/** A query as the mock's host side sees it. */
export interface HostQuery {
  readonly request: string;
  readonly persistent: boolean;
  readonly requestId: number;
  readonly contextId: number;
  /** True once the page cancelled the query (or its context was released); answers are then dropped. */
  readonly cancelled: boolean;
  /** Answers with a success; any number of times for a persistent query. */
  success(response: string): void;
  /** Answers with a failure, which ends the query. */
  failure(code: number, message: string): void;
  onCancel(listener: () => void): void;
}

/**
 * Returns the response (or a promise of it), throws an error with an integer
 * `code` for a failure, or returns nothing and answers through `query`.
 */
export type QueryHandler = (request: string, query: HostQuery) => string | void | Promise<string | void>;
export type QueryMatcher = string | RegExp | ((request: string) => boolean);

export interface BridgeMockOptions {
  /** The browser id that the records carry. Default 1. */
  browser?: number;
  /** The frame name that the records carry. Default "main". */
  frame?: string;
  /** The context id that router messages carry. Default 1. */
  contextId?: number;
  /** What cef_prepare_renderer reports. Default 4242. */
  processId?: number;
  /** Bytes of virtual memory in use, for cef_check_browser_memory; null (or a throwing function) makes the call throw as when the figure cannot be read. Default 104857600. */
  memoryInUse?: number | null | (() => number | null);
}

export interface BridgeMock {
  /** Everything the host received, in order. */
  readonly records: HostRecord[];
  /** The message records, optionally of one name only. */
  messages(name?: string): MessageRecord[];
  /** The records as pellucid-host prints them. */
  lines(): string[];
  clear(): void;
  /** Registers a query handler; the one registered last wins. Returns its remover. */
  onQuery(matcher: QueryMatcher, handler: QueryHandler): () => void;
  /** Queries of the page still waiting for an answer (persistent ones until they end). */
  readonly pendingQueries: number;
  recordConsole(text: string): void;
  recordError(error: unknown): void;
  /** Resolves when nothing is in flight; rejects with the first error that a page callback threw. */
  settle(): Promise<void>;
  /** Ends the context: pending queries are forgotten and cancelled, the functions taken off the target. */
  release(): void;
}

export declare const kNoHandlerCode: -1;
export declare const kNoHandlerMessage: 'no handler for this request';

/** Installs the six bridge functions and cefQuery / cefQueryCancel on `target`. */
export declare function installBridgeMock(target: object, options?: BridgeMockOptions): BridgeMock;

/** One record as pellucid-host prints it. */
export declare function formatRecord(record: HostRecord): string;
/** A double as pellucid-host prints it. */
export declare function formatDouble(value: number): string;
/** One line of pellucid-host's output read back into a record. */
export declare function parseLine(line: string): HostRecord | { exit: number };
