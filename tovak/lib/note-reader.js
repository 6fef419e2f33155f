'use strict';
// How the memory builder reads a note when a chat model answers: the model
// reads it (extractor.js's extractWithModel), and a note it cannot read falls
// back to the simple extractor with the reason. A model server that fails is
// left alone for a while, so a build with the server down does not wait on
// it note after note. What a note gives is handed on to be embedded.

const { extract, extractWithModel, UnusableAnswer } = require('./extractor');
const { ModelError } = require('./model-client');
const { localAI } = require('./local-ai');
const { semantic } = require('./semantic');

// How long what was learned about the chat model is trusted.
const FRESH_MS = 5000;

class NoteReader {
  constructor(ctx, env = process.env) {
    this.ai = localAI(ctx, env);
    this.semantic = semantic(ctx, env);
    this.target = null;
    this.checkedAt = 0;
    this.pausedUntil = 0;
    this.pausedFor = null;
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
    this.checkedAt = Date.now();
  }

  useModel() {
    return this.target !== null && Date.now() >= this.pausedUntil;
  }

  modelName() {
    return this.useModel() ? this.target.model : null;
  }

  // Why the model is not used now, while it is left alone after a failure.
  pauseReason() {
    return Date.now() < this.pausedUntil ? this.pausedFor : null;
  }

  // {extraction, model, fallback}: the memories, the model that made them
  // (null for the simple extractor) and, after a fallback, why.
  async read(text, p) {
    const target = this.target;
    const chat = (messages, format) => target.client.chat(target.base, { model: target.model, messages, format }, { timeoutMs: this.ai.limits.chatMs });
    try {
      return { extraction: await extractWithModel(text, p, chat), model: target.model, fallback: null };
    } catch (err) {
      let reason;
      if (err instanceof UnusableAnswer) {
        reason = `Read without the model: ${err.message}.`;
      } else if (err instanceof ModelError) {
        reason = `Read without the model: ${err.message}`;
        this.pausedUntil = Date.now() + this.ai.limits.pauseMs;
        this.pausedFor = err.message;
        this.checkedAt = 0;
      } else {
        throw err;
      }
      return { extraction: extract(text, p), model: null, fallback: reason };
    }
  }

  noteRead(p, text, title, memories) {
    this.semantic.queueNote(p, title, text);
    this.semantic.queueMemories(memories);
  }

  buildDone() {
    this.semantic.catchUp();
  }
}

module.exports = { NoteReader };
