import { readMessage, type BotMessage, type MessageRole } from '../api/replies/bots';

// Messages for tests, named by a label: each label gets its own integer id, in the order labels
// are first used, so a test reads "q1" while the code under test sees an integer as the server sends.

const ids = new Map<string, number>();

/** The id of the message labelled `label`. */
export function mid(label: string): number {
  let id = ids.get(label);
  if (id === undefined) {
    id = 1000 + ids.size;
    ids.set(label, id);
  }
  return id;
}

/** The fields of a test message; `data` is written as the server sends it. */
export type MessageFields = Omit<Partial<BotMessage>, 'data' | 'approval'> & { data?: Record<string, unknown> };

/** A message whose `data` went through the chat's reader, as every message the chat sees does. */
export function message(label: string, role: MessageRole, fields: MessageFields = {}): BotMessage {
  const { data = {}, ...rest } = fields;
  const read = readMessage({ id: mid(label), role, kind: rest.kind ?? null, data });
  if (!read) throw new Error(`test message ${label} cannot be read`);
  return { id: mid(label), role, kind: null, text: '', bot_id: 'b', run_id: null, created_at: 0, ...rest, data: read.data, ...(read.approval ? { approval: read.approval } : {}) };
}

/** A key or text with every message id in it written back as its label ("ap-1003" → "ap-p1"). */
export function labelled(key: string | number): string {
  const byId = new Map([...ids].map(([label, id]) => [String(id), label]));
  return String(key).replace(/\d+/g, (d) => byId.get(d) ?? d);
}
