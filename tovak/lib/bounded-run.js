'use strict';
// Runs a helper program (never through a shell) and collects what it prints,
// within a time and a size: a program that runs too long or prints too much is
// killed and the caller's own words for it become the failure, so a damaged
// input cannot hold a request or the server's memory.

const { spawn } = require('node:child_process');
const { UserError } = require('./errors');

/**
 * Answers {code, stdout (a Buffer), stderr (its first `stderrChars`)} once the
 * program ends; rejects with a UserError of `tooSlow`, `tooLarge` or
 * `notStarted(err)`. `extraFd` is handed to the program as its descriptor 3.
 */
function runBounded(tool, args, { env, extraFd, timeoutMs, maxBytes, tooSlow, tooLarge, notStarted, stderrChars = 4096 }) {
  return new Promise((resolve, reject) => {
    const stdio = ['ignore', 'pipe', 'pipe'];
    if (extraFd !== undefined) stdio.push(extraFd);
    const child = spawn(tool, args, { stdio, env: { PATH: env.PATH || '' } });
    const chunks = [];
    let size = 0;
    let stderr = '';
    let failure = null;
    const stop = (text) => {
      if (failure === null) failure = text;
      child.kill('SIGKILL');
    };
    const timer = setTimeout(() => stop(tooSlow), timeoutMs);
    child.stdout.on('data', (d) => {
      size += d.length;
      if (size > maxBytes) stop(tooLarge);
      else chunks.push(d);
    });
    child.stderr.on('data', (d) => {
      if (stderr.length < stderrChars) stderr += d.toString('utf8');
    });
    child.on('error', (err) => {
      clearTimeout(timer);
      reject(new UserError(notStarted(err)));
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      if (failure !== null) return reject(new UserError(failure));
      return resolve({ code, stdout: Buffer.concat(chunks), stderr });
    });
  });
}

module.exports = { runBounded };
