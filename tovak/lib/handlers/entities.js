'use strict';
// The entity operations: browsing, editing, extracting and building entities
// (../entities.js; the run's progress is `entityProgress` there, for the
// progress operation) and reading the brain pages written from them
// (../entity-pages.js).

const entities = require('../entities');
const brainPages = require('../entity-pages');

function handlers(ctx) {
  return {
    entities_list: (body) => entities.list(ctx, body),
    entities_resolve: (body) => entities.resolve(ctx, body),
    entity_detail: (body) => entities.detail(ctx, body),
    entity_bundle: (body) => entities.bundle(ctx, body),
    entity_recall: (body) => entities.recall(ctx, body),
    entity_types: () => entities.entityTypes(ctx),
    entity_merge_suggestions: () => entities.mergeSuggestions(ctx),
    brain_pages_list: () => brainPages.pagesList(ctx),
    brain_page_read: (body) => brainPages.pageRead(ctx, body),
    entities_extract: (body) => entities.extract(ctx, body),
    entities_build: (body) => entities.build(ctx, body),
    entity_confirm: (body) => entities.confirm(ctx, body),
    entity_rename: (body) => entities.rename(ctx, body),
    entity_retype: (body) => entities.retype(ctx, body),
    entity_delete: (body) => entities.remove(ctx, body),
    entity_merge: (body) => entities.merge(ctx, body),
    entity_detach: (body) => entities.detach(ctx, body),
    entity_add_relationship: (body) => entities.addRelationship(ctx, body),
    entity_set_relationship: (body) => entities.setRelationship(ctx, body),
    entity_manual_add: (body) => entities.manualAdd(ctx, body),
  };
}

module.exports = { handlers };
