import { isObj, objects, str } from '../../lib/json';

// Replies of the notes index, file and preview commands, read once into typed
// values.

export interface Root {
  name: string;
  path: string;
  kind: string;
}

/** `roots`: the places with a path; others are left out. */
export function readRoots(reply: unknown): Root[] {
  const list = isObj(reply) ? objects(reply.roots) : [];
  return list.flatMap((r) => {
    const path = str(r.path);
    return path === null ? [] : [{ path, name: str(r.name) ?? path, kind: str(r.kind) ?? '' }];
  });
}

/** The home folder among the `roots`, or null when the reply names none. */
export function homeFolder(reply: unknown): string | null {
  return readRoots(reply).find((r) => r.kind === 'home')?.path ?? null;
}
