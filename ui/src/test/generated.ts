import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The typed calls are written by scripts/gen-commands.mjs and not kept in git. Without them every
// file that reaches the command call fails to load and its tests count as skipped, so a run would
// test next to nothing: the run stops here instead, before any test, and says what to do.
const GENERATED = ['index.ts', 'botsRoutes.ts'].map((name) => fileURLToPath(new URL(`../api/commands/${name}`, import.meta.url)));

export default function requireGeneratedCalls(): void {
  const missing = GENERATED.filter((file) => !existsSync(file));
  if (missing.length > 0) {
    throw new Error(`The generated command calls are missing (${missing.join(', ')}): run \`node scripts/gen-commands.mjs\` in ui/ first.`);
  }
}
