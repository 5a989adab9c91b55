// The same kit from an ES module page (a bundler or <script type="module">).
import { isHosted, query, QueryError, subscribe } from 'pellucid-bridge';

export async function loadSettings(timeoutMs: number): Promise<Record<string, unknown> | null> {
  if (!isHosted()) return null;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return JSON.parse(await query('settings.get', { signal: controller.signal })) as Record<string, unknown>;
  } catch (error) {
    if (error instanceof QueryError && error.code === 404) return {};
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export function watchClock(show: (time: string) => void): () => void {
  return subscribe('clock.ticks', show, {
    onError: (error) => console.warn(`clock stopped: ${error.code} ${error.message}`),
  });
}

export function reportSize(width: number, height: number): void {
  cef_apply_auto_size(width, height, 0, 0);
  cef_notify_on_property_change({ propName: 'size', value: `${width}x${height}` });
}
