import { isObj, objects, str } from '../../lib/json';

// Replies of the support assistant's commands.

export interface ChatSource {
  doc: string;
  title: string;
}

export type ChatAnswer =
  | { ok: true; reply: string; chatId: string | null; status: 'open' | 'escalated'; needsEmail: boolean; sources: ChatSource[]; escalated: boolean }
  | { ok: false };

/** `support_chat`: an answer only with `ok` and a reply text. */
export function readChatAnswer(reply: unknown): ChatAnswer {
  if (!isObj(reply) || reply.ok !== true || !str(reply.reply)) return { ok: false };
  const sources = objects(reply.sources).flatMap((s) => {
    const doc = str(s.doc) ?? '';
    const title = str(s.title) ?? doc;
    return title ? [{ doc, title }] : [];
  });
  return {
    ok: true, reply: str(reply.reply)!, chatId: str(reply.chatId), status: reply.status === 'escalated' ? 'escalated' : 'open',
    needsEmail: reply.needsEmail === true, sources, escalated: reply.escalated === true,
  };
}

/** `support_chat_escalate`: whether it went through, and the reply text if any. */
export function readEscalation(reply: unknown): { ok: boolean; reply: string | null } {
  return isObj(reply) && reply.ok === true ? { ok: true, reply: str(reply.reply) } : { ok: false, reply: null };
}

/** `support_chat_status`: the chat is offered only when the reply says so. */
export const readChatEnabled = (reply: unknown): boolean => isObj(reply) && reply.ok !== false && reply.enabled === true;
