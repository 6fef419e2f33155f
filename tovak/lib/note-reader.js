'use strict';
// How the memory builder reads a note when a chat model answers: the model
// reads it (extractor.js's extractWithModel), and a note it cannot read falls
// back to the simple extractor with the reason. Only a model server that does
// not answer (unreachable, timed out) is left alone for a while, so a build
// with the server down does not wait on it note after note; an error the
// server answers belongs to that one note, which is asked once more before
// it falls back. What a note gives is handed on to be embedded.

const { extract, extractWithModel, UnusableAnswer } = require('./extractor');
const { ModelError } = require('./model-client');
const { localAI } = require('./local-ai');
const { semantic } = require('./memory').semantic;

// How long what was learned about the chat model is trusted.
const FRESH_MS = 5000;
// Errors the model server answered itself (a failed run, an answer it could
// not finish): the note's own, not a sign that the server is gone.
const NOTE_ERRORS = new Set(['status', 'malformed']);

class NoteReader {
  constructor(ctx, env = process.env) {
    this.ai = localAI(ctx, env);
    this.semantic = semantic(ctx, env);
    this.target = null;
    this.checkedAt = 0;
    this.pausedUntil = 0;
    this.pausedFor = null;
    this.wanted = false;
    this.provider = 'auto';
  }

  fresh() {
    return Date.now() - this.checkedAt < FRESH_MS;
  }

  async refresh() {
    try {
      this.target = await this.ai.chatTarget();
    } catch {
      this.target = null;
    }
    try {
      const s = this.ai.settings();
      this.wanted = s.chatModel !== null || s.chatProvider !== 'auto';
      this.provider = s.chatProvider;
    } catch {
      // Settings that cannot be read choose nothing.
      this.wanted = false;
    }
    this.checkedAt = Date.now();
  }

  useModel() {
    return this.target !== null && Date.now() >= this.pausedUntil;
  }

  // Whether a model is there but left alone after it did not answer: a note
  // read meanwhile is read without it, and again by it later.
  paused() {
    return this.target !== null && Date.now() < this.pausedUntil;
  }

  // How long until the model is worth asking again: the rest of its pause,
  // else (it was not there at all) a pause's length.
  nextCheckIn() {
    return this.paused() ? this.pausedUntil - Date.now() : this.ai.limits.pauseMs;
  }

  // Whether the user chose a chat model (or a server to take it from): a
  // note read while it does not answer is read by it again once it does.
  // Learned with the model's state, not at every note.
  chosen() {
    return this.wanted;
  }

  modelName() {
    return this.useModel() ? this.target.model : null;
  }

  // Why the model is not used now, while it is left alone after a failure.
  pauseReason() {
    return Date.now() < this.pausedUntil ? this.pausedFor : null;
  }

  // {extraction, model, fallback, paused}: the memories, the model that made
  // them (null for the simple extractor), after a fallback why, and whether
  // the fallback came from a model that did not answer (the note is then to
  // be read by it again once it answers).
  async read(text, p) {
    const target = this.target;
    const chat = (messages, format) => target.client.chat(target.base, { model: target.model, messages, format }, { timeoutMs: this.ai.limits.chatMs });
    let answered = null;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      try {
        return { extraction: await extractWithModel(text, p, chat), model: target.model, fallback: null, paused: false };
      } catch (err) {
        if (err instanceof UnusableAnswer) return this.fallback(text, p, `Read without the model: ${err.message}.`, false);
        if (!(err instanceof ModelError)) throw err;
        if (!NOTE_ERRORS.has(err.kind)) {
          this.pausedUntil = Date.now() + this.ai.limits.pauseMs;
          this.pausedFor = err.message;
          this.checkedAt = 0;
          return this.fallback(text, p, `Read without the model: ${err.message}`, true);
        }
        answered = err;
      }
    }
    return this.fallback(text, p, `Read without the model: ${answered.message}`, false);
  }

  fallback(text, p, reason, paused) {
    return { extraction: extract(text, p), model: null, fallback: reason, paused };
  }

  // Why a note read while the model is left alone was read without it.
  pausedReason() {
    return `Read without the model: it did not answer (${this.pausedFor}); this note is read by it again once it answers.`;
  }

  // Why the engine is not usable while notes wait for a model that does not
  // answer: the reason's code the interface words; LM Studio has none of its own.
  awayCode() {
    return this.provider === 'lmstudio' ? 'model_server_not_answering' : 'ollama_not_running';
  }

  // Why a note was read without the model while it did not answer at all.
  awayReason() {
    return 'Read without the model: it did not answer; this note is read by it again once it answers.';
  }

  noteRead(p, title, memories) {
    this.semantic.queueBuilt(p, title, memories);
  }

  buildDone() {
    this.semantic.catchUp().catch((err) => process.stderr.write(`tovak: the vectors were not caught up: ${err.message}\n`));
  }
}

module.exports = { NoteReader };
