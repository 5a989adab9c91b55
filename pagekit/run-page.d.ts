// Typings of the Node page runner.
import type { BridgeMock, BridgeMockOptions, QueryHandler, QueryMatcher } from './pellucid-bridge-mock.js';

export interface RunPageOptions extends BridgeMockOptions {
  /** The file name that error stacks show. Default "page.js". */
  filename?: string;
  /** Query handlers to register before the page runs. */
  onQuery?: Array<[QueryMatcher, QueryHandler]>;
}

/** Runs a classic page script in a fresh script global with the mock installed, and waits until nothing is in flight. */
export declare function runPageWithMock(
  source: string,
  options?: RunPageOptions,
): Promise<{ mock: BridgeMock; lines: string[]; pageErrors: number }>;
