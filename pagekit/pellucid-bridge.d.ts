// Typings of the Pellucid script bridge (the six global functions that the
// host's renderer puts on every frame's global object), of the message router's
// cefQuery / cefQueryCancel, and of the page kit's helpers.

/**
 * A property value as `cef_notify_on_property_change` passes it on. The host
 * receives, at index 1 of the message:
 * - an integer for a whole number from -2147483648 to 2147483647 (3 and 3.0
 *   alike; not -0);
 * - a double for every other number: fractions, -0, NaN, ±Infinity, and whole
 *   numbers outside the signed 32-bit range (2147483648 arrives as the double
 *   2147483648);
 * - a boolean for a boolean, a string for a string (every UTF-16 code unit,
 *   lone surrogates included);
 * - nothing at all for null and undefined (the message then has index 0 only).
 *   Objects, arrays, functions, dates, symbols and BigInts are dropped the same
 *   way, which is why the type leaves them out.
 */
export type PropertyValue = number | boolean | string | null | undefined;

/** The argument of `cef_notify_on_property_change`. */
export interface PropertyChange {
  /** Sent as index 0. A property that is not a string (or is missing) is sent as "". */
  propName: string;
  /**
   * Sent as index 1, typed as {@link PropertyValue} says. The member is read
   * once per type test (a getter runs two to five times).
   */
  value: PropertyValue;
}

/**
 * The argument of `cefQuery`, the message router's request object. Each
 * member is read once; an optional one only when present (as `in` finds it,
 * inherited members included), and then it must have its type: an explicit
 * `undefined` is refused.
 */
export interface CefQueryRequest {
  /** The request text that the host's query handlers see. */
  request: string;
  /** True for a query that the host may answer any number of times, until it fails or is cancelled. Default false. */
  persistent?: boolean;
  /**
   * Called with each success answer of the host (once for a query that is not persistent), from a task of its own after the
   * answer arrived: never inside cefQuery. Replies of any length arrive whole.
   */
  onSuccess?: (response: string) => void;
  /** Called once when the host answers with a failure; the query then ends. -1 / "no handler for this request" when no handler took it. */
  onFailure?: (errorCode: number, errorMessage: string) => void;
}

/** The part of an `AbortSignal` that {@link query} and {@link subscribe} use; a DOM `AbortSignal` fits. */
export interface AbortSignalLike {
  readonly aborted: boolean;
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface QueryOptions {
  /** Aborting it before the answer cancels the query (cefQueryCancel) and rejects with the signal's reason. */
  signal?: AbortSignalLike;
}

export interface SubscribeOptions {
  /** Receives the host's failure answer, which ends the subscription. Without it the failure is thrown as an uncaught error of the page. */
  onError?: (error: QueryError) => void;
  /** Aborting it ends the subscription as the unsubscribe function does. */
  signal?: AbortSignalLike;
}

/** A failure answer of the host. */
export declare class QueryError extends Error {
  constructor(code: number, message: string);
  readonly name: 'QueryError';
  /** The host's failure code; -1 when no handler in the host took the request. */
  readonly code: number;
}

/** True when the six bridge functions are present, that is when the page runs in the host (or under the mock). */
export declare function isHosted(): boolean;

/**
 * Sends `request` with cefQuery and resolves with the host's response, or
 * rejects with a {@link QueryError}. Rejects at once when the page is not
 * hosted, when `request` is not a string, or when the signal is already aborted.
 */
export declare function query(request: string, options?: QueryOptions): Promise<string>;

/**
 * Sends `request` as a persistent query; every success answer calls
 * `onMessage`. Returns the function that ends the subscription (it cancels
 * the query; calling it again does nothing). Throws at once when the page is
 * not hosted or the arguments are wrong.
 */
export declare function subscribe(
  request: string,
  onMessage: (response: string) => void,
  options?: SubscribeOptions,
): () => void;

declare global {
  // Every bridge call is fire-and-forget: it sends one process message to the
  // host and returns undefined at once; nothing answers it. A malformed call
  // (a missing argument, an unreadable member) throws an Error and sends
  // nothing.

  /** Tells the host that the page is ready. Sends "cef_notify_is_ready" with no entries; arguments are dropped. */
  function cef_notify_is_ready(): void;

  /**
   * Sends "cef_notify_on_property_change" with [0] the string `propName` and
   * [1] the value typed as {@link PropertyValue} says, or no [1].
   * Throws when `change` is not an object or one of its members cannot be read
   * (a throwing getter).
   */
  function cef_notify_on_property_change(change: PropertyChange): void;

  /**
   * Sends "cef_execute_command" with [0] the command, every UTF-16 code unit
   * kept; a value that is not a string is sent as "". Throws when called
   * without an argument.
   */
  function cef_execute_command(command: string): void;

  /**
   * Sends "cef_apply_auto_size" with four 32-bit integers, in this order; their
   * meaning is the host's. Pass whole numbers: a fraction or a non-number is
   * sent as 0, a number from 2147483648 to 4294967295 as its 32 bits read as a
   * negative integer, anything else outside the 32-bit range as 0. Throws with
   * fewer than four arguments; more are ignored.
   */
  function cef_apply_auto_size(a: number, b: number, c: number, d: number): void;

  /** Sends "cef_prepare_renderer" with [0] the renderer's process id (an integer); arguments are dropped. */
  function cef_prepare_renderer(): void;

  /**
   * Sends "cef_notify_on_property_change" (not a message of its own name) with
   * [0] "virtual_memory_check" and [1] the renderer's used virtual address
   * space in bytes, an integer from 0 to 2147483647. Throws when the figure
   * cannot be read. A page should not use "virtual_memory_check" as a property
   * name of its own: the host could not tell the two apart.
   */
  function cef_check_browser_memory(): void;

  /**
   * CEF's message router's query function: sends "cefQueryMsg" with [context
   * id, request id, request, persistent] and returns the request id (1, 2, 3…
   * per renderer process). The context id is the router's: it numbers a
   * context when the context first calls cefQuery or cefQueryCancel (1, 2, 3…
   * per renderer process), so with several frames it depends on which queries
   * first. Throws, sending nothing, with the router's texts: "Invalid
   * arguments; expecting a single object", "Invalid arguments; object member
   * 'request' is required and must have type string", "Invalid arguments;
   * object member 'onSuccess' must have type function" (so for onFailure, and
   * "… 'persistent' must have type boolean"); "cefQuery: the frame of this
   * function is gone" when kept from a context that is gone.
   */
  function cefQuery(query: CefQueryRequest): number;

  /**
   * Cancels a pending query of this context: sends "cefQueryCancelMsg" with
   * [context id, request id] and returns true; returns false (sending
   * nothing) for an id that is not pending here, 0 included. Its callbacks are
   * not called. Throws "Invalid arguments; expecting a single integer" unless
   * given one 32-bit integer.
   */
  function cefQueryCancel(requestId: number): boolean;
}
