// The four ways memories can be built, as the onboarding and the classic settings offer them.

export type AiModeCard = 'subscription' | 'managed' | 'local' | 'cloud';

export const AI_MODE_CARDS: { id: AiModeCard; title: string; blurb: string; details: string }[] = [
  {
    id: 'subscription',
    title: 'The AI you already pay for',
    blurb:
      'Claude Code, ChatGPT (Codex) or Grok builds your memories on your own plan, in small batches in the background. No extra bill. If you hit your plan\'s limit, Norva pauses and picks up when it resets.',
    details:
      'Norva asks the assistant you link to read your notes a few at a time, using the plan you already pay for. Nothing extra is billed, and the assistant stays signed in as you.',
  },
  {
    id: 'managed',
    title: "Use Norva's AI",
    blurb: 'We run the AI and build your memories for you, fast. Nothing to set up: no API key, no local model, no download.',
    details:
      "Norva's own AI reads your notes and turns them into memories. It is the quickest start and makes the best memories; the memories themselves stay on this computer.",
  },
  {
    id: 'local',
    title: 'Private · on your device',
    blurb: 'A model runs locally and builds your memories here, so nothing ever leaves this computer. Free. Needs a capable machine and a one-time model download.',
    details:
      'A free local engine (Ollama) runs an open model on this computer. It is slower than the cloud and needs room for the model, but not one word of your notes leaves the machine.',
  },
  {
    id: 'cloud',
    title: 'Bring your own key',
    blurb: 'Your own Claude, ChatGPT or OpenRouter key builds your memories with top models. The app is free; your notes go to that provider, who bills you.',
    details:
      'An API key is a password that lets Norva use your account with an AI provider. It is stored only on this computer and never shown again. To build memories, the text of your notes is sent to that provider, who bills your account for it.',
  },
];
