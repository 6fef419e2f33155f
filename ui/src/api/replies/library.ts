import { isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the pack and about-you commands, read once into typed values.

const whole = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const idText = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : str(v) || null);

export interface PackSummary {
  id: string;
  name: string;
  desc: string;
  by: string | null;
  niches: string[];
  added: number;
  total: number;
}

function summary(o: Obj): PackSummary | null {
  const id = idText(o.id);
  if (!id) return null;
  return { id, name: str(o.name) || id, desc: str(o.desc) ?? '', by: str(o.by), niches: texts(o.niches), added: whole(o.added), total: whole(o.total) };
}

/** `list_packs`. */
export function readPacks(reply: unknown): PackSummary[] {
  return isObj(reply) ? objects(reply.packs).flatMap((p) => summary(p) ?? []) : [];
}

export interface Fork {
  q: string;
  a: string;
  b: string;
  answered: 'a' | 'b' | null;
  unlocks: number;
}

export interface PackMemory {
  id: string;
  text: string;
  kind: string | null;
  added: boolean;
}

export interface PackFile {
  id: string;
  name: string;
  installed: boolean;
  where: string | null;
}

export interface Pack extends PackSummary {
  fork: Fork | null;
  memories: PackMemory[];
  file: PackFile | null;
}

/** A pack: the reply's `pack`, else the reply itself; null when neither is one. */
export function readPack(reply: unknown): Pack | null {
  const p = isObj(reply) ? (isObj(reply.pack) ? reply.pack : reply) : null;
  const base = p && summary(p);
  if (!p || !base) return null;
  const f = isObj(p.fork) ? p.fork : null;
  const q = f && str(f.q);
  const answered: Fork['answered'] = f?.answered === 'a' || f?.answered === 'b' ? f.answered : null;
  const fork: Fork | null = f && q ? { q, a: str(f.a) ?? '', b: str(f.b) ?? '', answered, unlocks: whole(f.unlocks) } : null;
  const memories = objects(p.memories).flatMap((m) => {
    const id = idText(m.id);
    return id ? [{ id, text: str(m.text) ?? '', kind: str(m.kind), added: m.added === true }] : [];
  });
  const fl = isObj(p.file) ? p.file : null;
  const fileId = fl && idText(fl.id);
  const file = fl && fileId ? { id: fileId, name: str(fl.name) || fileId, installed: fl.installed === true, where: str(fl.where) } : null;
  return { ...base, fork, memories, file };
}

export interface AboutFact {
  id: number;
  fact: string;
}

/** `about_you_list`: a failure reads as no facts. */
export function readAboutYou(reply: unknown): AboutFact[] {
  if (!isObj(reply) || reply.ok === false) return [];
  return objects(reply.facts).flatMap((f) => (typeof f.id === 'number' && Number.isInteger(f.id) ? [{ id: f.id, fact: str(f.fact) ?? '' }] : []));
}
