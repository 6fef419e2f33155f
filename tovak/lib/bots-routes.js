'use strict';
// The bots route list (bots-routes.json): every route's arguments and the shape
// of its reply, read by this server at start and by the interface's build, which
// types its route call from it. The small type language of the list is parsed
// here once, for both: the list is checked as it loads (a type that does not
// parse or names a shape that is not there stops the start), and a value can be
// checked against a route's reply, which the tests use to hold the replies to
// the shapes the interface reads.

const LIST = require('./bots-routes.json');

const SCALARS = new Set(['text', 'int', 'number', 'bool', 'json', 'null']);

// ---- the type language --------------------------------------------------

// type := alt (' | ' alt)* ; alt := 'map ' alt | primary (' list')* ;
// primary := '(' type ')' | scalar | 'literal' | ShapeName
function parseType(source) {
  let at = 0;
  const fail = (why) => {
    throw new Error(`type "${source}": ${why} at ${at}`);
  };
  const eat = (word) => {
    if (source.startsWith(word, at)) {
      at += word.length;
      return true;
    }
    return false;
  };
  function primary() {
    if (eat('(')) {
      const inner = union();
      if (!eat(')')) fail('expected ")"');
      return inner;
    }
    if (source[at] === "'") {
      const end = source.indexOf("'", at + 1);
      if (end < 0) fail('unclosed literal');
      const value = source.slice(at + 1, end);
      at = end + 1;
      return { kind: 'literal', value };
    }
    const m = /^[A-Za-z_]+/.exec(source.slice(at));
    if (!m) fail('expected a type');
    at += m[0].length;
    if (SCALARS.has(m[0])) return { kind: 'scalar', name: m[0] };
    if (/^[A-Z]/.test(m[0])) return { kind: 'shape', name: m[0] };
    return fail(`unknown type "${m[0]}"`);
  }
  function alt() {
    if (eat('map ')) return { kind: 'map', of: alt() };
    let t = primary();
    while (eat(' list')) t = { kind: 'list', of: t };
    return t;
  }
  function union() {
    const of = [alt()];
    while (eat(' | ')) of.push(alt());
    return of.length === 1 ? of[0] : { kind: 'union', of };
  }
  const t = union();
  if (at !== source.length) fail('unexpected text');
  return t;
}

// A reply or argument description from the list: a type text, an object of
// fields (a key ending in "?" may be left out), an array of one element for a
// list of it, or null for "nothing read".
function parseDescription(desc) {
  if (desc === null) return { kind: 'scalar', name: 'json' };
  if (typeof desc === 'string') return parseType(desc);
  if (Array.isArray(desc)) {
    if (desc.length !== 1) throw new Error('a list is described by an array of one element');
    return { kind: 'list', of: parseDescription(desc[0]) };
  }
  if (typeof desc === 'object') {
    const fields = Object.entries(desc).map(([key, value]) => ({
      key: key.endsWith('?') ? key.slice(0, -1) : key,
      optional: key.endsWith('?'),
      type: parseDescription(value),
    }));
    return { kind: 'object', fields };
  }
  throw new Error(`cannot describe a type by ${JSON.stringify(desc)}`);
}

function shapeNames(t, out = new Set()) {
  if (t.kind === 'shape') out.add(t.name);
  else if (t.kind === 'list' || t.kind === 'map') shapeNames(t.of, out);
  else if (t.kind === 'union') t.of.forEach((x) => shapeNames(x, out));
  else if (t.kind === 'object') t.fields.forEach((f) => shapeNames(f.type, out));
  return out;
}

// ---- the list ----------------------------------------------------------

const ROUTE_RE = /^bots_[a-z_]+$/;

// Parses and checks the whole list; throws naming the first mistake.
function load(list) {
  const shapes = new Map();
  for (const [name, desc] of Object.entries(list.shapes || {})) {
    try {
      shapes.set(name, parseDescription(desc));
    } catch (err) {
      throw new Error(`bots route list: shape ${name}: ${err.message}`);
    }
  }
  const routes = new Map();
  for (const [name, entry] of Object.entries(list.routes || {})) {
    const where = `bots route list: ${name}`;
    if (!ROUTE_RE.test(name)) throw new Error(`${where}: not a bots route name`);
    if (!entry || typeof entry !== 'object' || !('args' in entry) || !('reply' in entry)) {
      throw new Error(`${where}: needs "args" and "reply"`);
    }
    let args;
    let reply;
    try {
      args = parseDescription(entry.args);
      reply = parseDescription(entry.reply);
    } catch (err) {
      throw new Error(`${where}: ${err.message}`);
    }
    routes.set(name, { name, args, reply, notHere: entry.not_here === true });
  }
  const all = [...shapes.values(), ...[...routes.values()].flatMap((r) => [r.args, r.reply])];
  for (const t of all) {
    for (const n of shapeNames(t)) if (!shapes.has(n)) throw new Error(`bots route list: no shape named ${n}`);
  }
  return { routes, shapes };
}

const { routes: ROUTES, shapes: SHAPES } = load(LIST);

// ---- checking a value --------------------------------------------------

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function check(value, t, where, out, shapes) {
  switch (t.kind) {
    case 'scalar': {
      const ok = {
        text: typeof value === 'string',
        int: Number.isInteger(value),
        number: typeof value === 'number' && Number.isFinite(value),
        bool: typeof value === 'boolean',
        json: true,
        null: value === null,
      }[t.name];
      if (!ok) out.push(`${where}: ${JSON.stringify(value)} is not ${t.name}`);
      return;
    }
    case 'literal':
      if (value !== t.value) out.push(`${where}: ${JSON.stringify(value)} is not '${t.value}'`);
      return;
    case 'shape':
      check(value, shapes.get(t.name), where, out, shapes);
      return;
    case 'list':
      if (!Array.isArray(value)) out.push(`${where}: not a list`);
      else value.forEach((v, i) => check(v, t.of, `${where}[${i}]`, out, shapes));
      return;
    case 'map':
      if (!isRecord(value)) out.push(`${where}: not an object`);
      else for (const [k, v] of Object.entries(value)) check(v, t.of, `${where}.${k}`, out, shapes);
      return;
    case 'union': {
      const fits = t.of.some((x) => {
        const tried = [];
        check(value, x, where, tried, shapes);
        return tried.length === 0;
      });
      if (!fits) out.push(`${where}: ${JSON.stringify(value)} fits none of its types`);
      return;
    }
    case 'object':
      if (!isRecord(value)) {
        out.push(`${where}: not an object`);
        return;
      }
      for (const f of t.fields) {
        if (value[f.key] === undefined) {
          if (!f.optional) out.push(`${where}.${f.key}: missing`);
        } else {
          check(value[f.key], f.type, `${where}.${f.key}`, out, shapes);
        }
      }
      return;
    default:
      throw new Error(`unknown type kind ${t.kind}`);
  }
}

// What in `data` differs from the reply shape of `route` (an empty list when
// it fits). Keys the list does not name are allowed: a reply may carry more.
function replyProblems(route, data) {
  const entry = ROUTES.get(route);
  if (!entry) return [`${route} is not a bots route`];
  const out = [];
  check(data, entry.reply, route, out, SHAPES);
  return out;
}

module.exports = { LIST, ROUTES, SHAPES, load, parseType, parseDescription, replyProblems };
