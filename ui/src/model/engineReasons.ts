// Why the AI that builds memories cannot run, in the user's words: the build-problem card and
// the empty memory page both say it.

const REASONS: Record<string, string> = {
  no_cloud_key: 'Your AI engine needs an API key to run.',
  ollama_not_running: 'Your local AI (Ollama) is not running.',
  no_local_model: 'No local AI model is installed yet.',
  no_engine_linked: 'Link Claude Code, ChatGPT (Codex), Grok, an API key or a local model to build them.',
  engine_not_found: 'The AI you linked is not on this computer any more. Link another one.',
};

export const engineReasonText = (reason: string | null): string =>
  reason !== null && Object.hasOwn(REASONS, reason) ? REASONS[reason]! : 'No AI engine is ready.';
