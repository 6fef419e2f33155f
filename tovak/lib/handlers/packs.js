'use strict';
// The Library of packs (../pack-library.js) and the playbook files it
// installs among the user's notes. Shared setups (a pack behind a share code,
// the marketplace) live in the online service, which this server does not
// reach.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { ensureDir } = require('../store');
const { resolveReal, within } = require('../locations');
const { writeNewWithFreeName } = require('../new-files');
const library = require('../pack-library');

const OUTSIDE_HOME = 'Playbooks can only be installed inside your home folder.';
const NO_ONLINE_SERVICE = 'Shared setups need the online service, which this computer does not reach.';

function packGet(ctx, body) {
  if (typeof body.id !== 'string' || body.id === '') throw new UserError('Pack id required.');
  return { pack: library.findPack(library.readLibrary(ctx), body.id) };
}

// A file name made of the playbook's title: no folder separators, no hidden
// name, no control characters.
function playbookName(title) {
  const clean = String(title).replace(/[\u0000-\u001f\u007f/\\]+/g, ' ').replace(/^[\s.]+|\s+$/g, '').slice(0, 120);
  return `${clean === '' ? 'Playbook' : clean}.md`;
}

// `folder` must lie inside the home folder once links are followed, before
// and after it is made: a link inside home cannot stand for a folder outside.
function installFolder(ctx, folder) {
  if (typeof folder !== 'string' || folder === '' || folder.includes('\0') || !path.isAbsolute(folder)) {
    throw new UserError(OUTSIDE_HOME);
  }
  const home = resolveReal(path.resolve(ctx.home));
  if (!within(resolveReal(path.resolve(folder)), home)) throw new UserError(OUTSIDE_HOME);
  try {
    ensureDir(folder);
  } catch (err) {
    if (err instanceof UserError) throw new UserError(OUTSIDE_HOME);
    throw err;
  }
  const real = fs.realpathSync(folder);
  if (!within(real, home)) throw new UserError(OUTSIDE_HOME);
  if (!fs.statSync(real).isDirectory()) throw new UserError(`Not a folder: ${folder}`);
  return real;
}

function packInstallFile(ctx, body) {
  const lib = library.readLibrary(ctx);
  const pack = library.findPack(lib, body.id);
  const file = (Array.isArray(pack.files) ? pack.files : []).find((f) => f && typeof f === 'object' && f.id === body.fileId);
  if (!file) throw new UserError('That playbook file was not found.');
  const text = library.playbookText(file);
  const folder = installFolder(ctx, body.folder);
  const written = writeNewWithFreeName(path.join(folder, playbookName(file.title ?? pack.name)), text);
  file.installedPath = written;
  library.saveLibrary(ctx, lib);
  return { ok: true, path: written };
}

function noOnlineService() {
  throw new UserError(NO_ONLINE_SERVICE);
}

function handlers(ctx) {
  try {
    library.takeOverForkAnswers(ctx);
  } catch (err) {
    process.stderr.write(`tovak: fork answers not taken over: ${err.message}\n`);
  }
  return {
    packs_list: () => library.listPacks(ctx),
    pack_get: (body) => packGet(ctx, body),
    pack_add_memories: (body) => library.addPackMemories(ctx, body),
    pack_answer_fork: (body) => library.answerFork(ctx, body),
    pack_install_file: (body) => packInstallFile(ctx, body),
    pack_by_code: noOnlineService,
    marketplace_list: noOnlineService,
  };
}

module.exports = { handlers, playbookName };
