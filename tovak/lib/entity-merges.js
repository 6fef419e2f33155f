'use strict';
// The entity store's merge suggestions and merges, as the inbox offers them.
// The entity store is an area of its own; the inbox reaches it only through
// its two operations, `entity_merge_suggestions` ({} -> {suggestions: [{a, b,
// reason, survivorKey, loserKey}]}) and `entity_merge` ({survivorKey,
// survivorId, loserKey, loserId, keepName}), whose bodies and replies are the
// native core's, so nothing here depends on how that store keeps its
// entities. While no area answers them there is nothing to suggest.

const { UserError } = require('./errors');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// `ctx.operations` is the server's table of operations (set by createHandlers).
function operation(ctx, op) {
  const table = ctx.operations;
  return table && Object.hasOwn(table, op) && typeof table[op] === 'function' ? table[op] : null;
}

// Each suggestion with both keys, as the entity store gives it.
async function mergeSuggestions(ctx) {
  const suggest = operation(ctx, 'entity_merge_suggestions');
  if (!suggest) return [];
  const data = await suggest({});
  const list = isObject(data) && Array.isArray(data.suggestions) ? data.suggestions : [];
  return list.filter((s) => isObject(s) && typeof s.survivorKey === 'string' && typeof s.loserKey === 'string');
}

async function mergeEntities(ctx, survivorKey, loserKey) {
  const merge = operation(ctx, 'entity_merge');
  if (!merge) throw new UserError('Entities cannot be merged yet: there is no entity store.');
  const data = await merge({ survivorKey, survivorId: null, loserKey, loserId: null, keepName: null });
  if (isObject(data) && data.ok === false) {
    throw new UserError(typeof data.error === 'string' && data.error !== '' ? data.error : 'The merge did not happen.');
  }
  return data;
}

module.exports = { mergeSuggestions, mergeEntities };
