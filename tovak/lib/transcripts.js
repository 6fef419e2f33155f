'use strict';
// Counting the transcripts in a folder the user names: the .txt, .md and .json
// files in it and in its sub-folders. Hidden entries and symbolic links are
// passed over, and a folder whose resolved path has left the root (one swapped
// for a link after it was listed) is not read. The walk is bounded in depth,
// folders and files, and says when a bound cut it short.

const fsp = require('node:fs/promises');
const path = require('node:path');
const { within } = require('./locations');

const TRANSCRIPT_EXTENSIONS = new Set(['.txt', '.md', '.json']);
const MAX_DEPTH = 8;
const MAX_FOLDERS = 20000;
const MAX_FILES = 100000;

const isTranscript = (name) => TRANSCRIPT_EXTENSIONS.has(path.extname(name).toLowerCase());

// `root` is a resolved folder path; `onFile(path)` is told of each transcript.
async function walkTranscripts(root, limits = {}, onFile = () => {}) {
  const maxDepth = limits.maxDepth ?? MAX_DEPTH;
  const maxFolders = limits.maxFolders ?? MAX_FOLDERS;
  const maxFiles = limits.maxFiles ?? MAX_FILES;
  let count = 0;
  let folders = 0;
  let complete = true;
  const stack = [[root, 0]];
  while (stack.length > 0) {
    const [dir, depth] = stack.pop();
    if (folders >= maxFolders) {
      complete = false;
      break;
    }
    folders += 1;
    let entries;
    try {
      if (dir !== root && !within(await fsp.realpath(dir), root)) continue;
      entries = await fsp.readdir(dir, { withFileTypes: true });
    } catch {
      complete = false;
      continue;
    }
    for (const e of entries) {
      if (e.name.startsWith('.')) continue;
      if (e.isDirectory()) {
        if (depth < maxDepth) stack.push([path.join(dir, e.name), depth + 1]);
        else complete = false;
      } else if (e.isFile() && isTranscript(e.name)) {
        if (count >= maxFiles) {
          complete = false;
          break;
        }
        count += 1;
        onFile(path.join(dir, e.name));
      }
    }
  }
  return { count, complete };
}

function countTranscripts(root, limits = {}) {
  return walkTranscripts(root, limits);
}

// The transcripts themselves, in path order.
async function listTranscripts(root, limits = {}) {
  const files = [];
  const { complete } = await walkTranscripts(root, limits, (p) => files.push(p));
  return { files: files.sort(), complete };
}

module.exports = { countTranscripts, listTranscripts, isTranscript, MAX_DEPTH };
