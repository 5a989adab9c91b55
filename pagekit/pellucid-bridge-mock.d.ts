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
  /** The request id of CEF's router: 1, 2, 3… for the whole renderer process. */
  readonly requestId: number;
  /** The router's id of the page's context: given when the context first called cefQuery or cefQueryCancel, 1, 2, 3… for the process. */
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
  /**
   * Not an option: CEF's router gives a context its id when the context first
   * calls cefQuery or cefQueryCancel (1, 2, 3… for the whole renderer
   * process). Passing it throws.
   */
  contextId?: never;
  /** What cef_prepare_renderer reports. Default 4242. */
  processId?: number;
  /** Bytes of virtual memory in use, for cef_check_browser_memory; null (or a throwing function) makes the call throw as when the figure cannot be read. Default 104857600. */
  memoryInUse?: number | null | (() => number | null);
  /**
   * In a browser (a target with a `document`): whether focus changes of the
   * document send "ClientRenderer.FocusedNodeChanged", as the renderer does,
   * when the editability of the focused element differs from the last
   * change's (CEF's rules: see isEditableElement). Default true.
   */
  focus?: boolean;
}

/** One script context of the mock's renderer process: a frame's document. */
export interface ContextMock {
  /** The router's id of the context: 0 until it first calls cefQuery or cefQueryCancel (a cancel of 0 aside). */
  readonly contextId: number;
  /** Adds a console line of the context's frame. */
  recordConsole(text: string): void;
  /** Adds a script error line of the context's frame. */
  recordError(error: unknown): void;
  /**
   * Ends the context, as a navigation or the frame's detach does: pending queries are forgotten without a callback, the host
   * hears one cefQueryCancelMsg [context id, 0] when there were any, and the functions are taken off its global. Router functions
   * kept from it throw "cefQuery: the frame of this function is gone" (or cefQueryCancel's) from then on.
   */
  release(): void;
}

export interface ContextOptions {
  /** Default: the mock's browser. */
  browser?: number;
  /** Default: the mock's frame (then the context is that frame's next document). */
  frame?: string;
}

/** A renderer process with the host that answers it; its own members of ContextMock are those of its first context. */
export interface BridgeMock extends ContextMock {
  /** Everything the host received, in order. */
  readonly records: HostRecord[];
  /** The message records, optionally of one name only. */
  messages(name?: string): MessageRecord[];
  /** The records as pellucid-host prints them. */
  lines(): string[];
  clear(): void;
  /** Registers a query handler; the one registered last wins. Returns its remover. */
  onQuery(matcher: QueryMatcher, handler: QueryHandler): () => void;
  /** Queries of the process's pages still waiting for an answer (persistent ones until they end). */
  readonly pendingQueries: number;
  /** Installs the functions on `global` as a further context of the same process: ids, records and handlers are shared. */
  addContext(global: object, options?: ContextOptions): ContextMock;
  /** Resolves when nothing is in flight; rejects with the first error that a page callback threw. */
  settle(): Promise<void>;
}

export declare const kNoHandlerCode: -1;
export declare const kNoHandlerMessage: 'no handler for this request';

/** Installs the six bridge functions and cefQuery / cefQueryCancel on `target`. */
export declare function installBridgeMock(target: object, options?: BridgeMockOptions): BridgeMock;

/** One record as pellucid-host prints it. */
export declare function formatRecord(record: HostRecord): string;
/**
 * CefDOMNode::IsEditable as the renderer answers it: content-editable, a
 * text control (a textarea, or an input of a text field's type), or
 * role="textbox" in any ASCII case.
 */
export declare function isEditableElement(element: unknown): boolean;
/** A double as pellucid-host prints it. */
export declare function formatDouble(value: number): string;
/** One line of pellucid-host's output read back into a record. */
export declare function parseLine(line: string): HostRecord | { exit: number };
